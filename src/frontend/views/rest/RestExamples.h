#pragma once

#include <QList>
#include <QString>

namespace varnel::frontend {

struct RestExample {
    QString title;
    QString body;  // JSON, two spaces of indentation, keys in the order written
};

// The query bodies of the examples drawer, in display order.
const QList<RestExample>& restExamples();

}  // namespace varnel::frontend
