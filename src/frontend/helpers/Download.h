#pragma once

#include <QString>

class QWidget;

namespace varnel::frontend {

struct SavedDownload {
    QString path;   // the file written, when writing succeeded
    QString error;  // why nothing was written, otherwise empty
    bool ok() const { return error.isEmpty(); }
};

// The folder downloads land in: the user's downloads folder (the home folder where the
// platform names none), unless a test has pointed it elsewhere.
QString downloadsFolder();
// Points downloads at `folder`; the empty text restores the platform's folder.
void setDownloadsFolder(const QString& folder);

// Writes the UTF-8 text into `folder` under the suggested name, reduced to a plain file name
// so it can never leave the folder. An existing file is never replaced: "a.csv" becomes
// "a (1).csv", "a (2).csv" and so on, as browsers do. Creates the folder when missing.
SavedDownload writeDownload(const QString& folder, const QString& suggestedName, const QString& text);

// Hands a text to the user as a file in the downloads folder and says where it went in a
// success toast, or why it failed in an error toast. The media type only describes the
// content; the file name carries the extension.
SavedDownload saveTextAsDownload(QWidget* toastHost, const QString& text, const QString& fileName,
                                 const QString& mediaType);

}  // namespace varnel::frontend
