#pragma once

#include <QString>
#include <QtGlobal>

namespace varnel::frontend {

// The index name as part of a file name: path separators, ".." and (on Windows) the
// characters Windows refuses in file names become "_", so a typed name can never lead the
// export out of its folder. The request itself still uses the name as typed.
QString fileNamePart(const QString& indexName);

// Where an export of `indexName` started at `epochSeconds` goes: `folder`/<name>-<seconds>.json,
// or, should that file exist already, "<name>-<seconds> (1).json" and so on, so an earlier
// export is never overwritten.
QString exportTargetPath(const QString& folder, const QString& indexName, qint64 epochSeconds);

}  // namespace varnel::frontend
