#include "frontend/widgets/code/FindBar.h"

#include <Qsci/qsciscintilla.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "frontend/shell/Icons.h"
#include "frontend/shell/Theme.h"

namespace varnel::frontend {

namespace {

constexpr int margin = 8;
// Counting stops here: a number beyond it helps nobody and costs a scan of a huge text.
constexpr int countLimit = 9999;

QToolButton* toolButton(QWidget* parent, const QString& name, const QString& text, const QString& tip) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

}  // namespace

FindBar::FindBar(QsciScintilla* editor) : QWidget(editor), editor_(editor) {
    setObjectName(QStringLiteral("findBar"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 6, 6);
    layout->setSpacing(6);

    auto* findRow = new QHBoxLayout;
    findRow->setSpacing(2);
    findEdit_ = new QLineEdit(this);
    findEdit_->setObjectName(QStringLiteral("findText"));
    findEdit_->setPlaceholderText(QStringLiteral("查找"));
    findEdit_->setMinimumWidth(180);
    findEdit_->installEventFilter(this);
    findRow->addWidget(findEdit_, 1);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("findCount"));
    count_->setMinimumWidth(56);
    count_->setAlignment(Qt::AlignCenter);
    findRow->addWidget(count_);
    caseButton_ =
        toolButton(this, QStringLiteral("findCase"), QStringLiteral("Aa"), QStringLiteral("区分大小写"));
    caseButton_->setCheckable(true);
    findRow->addWidget(caseButton_);
    regexButton_ =
        toolButton(this, QStringLiteral("findRegex"), QStringLiteral(".*"), QStringLiteral("正则表达式"));
    regexButton_->setCheckable(true);
    findRow->addWidget(regexButton_);
    previous_ = toolButton(this, QStringLiteral("findPrevious"), QStringLiteral("↑"),
                           QStringLiteral("上一个 (Shift+Enter)"));
    findRow->addWidget(previous_);
    next_ =
        toolButton(this, QStringLiteral("findNext"), QStringLiteral("↓"), QStringLiteral("下一个 (Enter)"));
    findRow->addWidget(next_);
    close_ = toolButton(this, QStringLiteral("findClose"), {}, QStringLiteral("关闭 (Esc)"));
    findRow->addWidget(close_);
    layout->addLayout(findRow);

    replaceRow_ = new QWidget(this);
    auto* replaceLayout = new QHBoxLayout(replaceRow_);
    replaceLayout->setContentsMargins(0, 0, 0, 0);
    replaceLayout->setSpacing(6);
    replaceEdit_ = new QLineEdit(replaceRow_);
    replaceEdit_->setObjectName(QStringLiteral("replaceText"));
    replaceEdit_->setPlaceholderText(QStringLiteral("替换为"));
    replaceEdit_->installEventFilter(this);
    replaceLayout->addWidget(replaceEdit_, 1);
    replaceOne_ = new QPushButton(QStringLiteral("替换"), replaceRow_);
    replaceOne_->setObjectName(QStringLiteral("replaceOne"));
    replaceOne_->setFocusPolicy(Qt::NoFocus);
    replaceLayout->addWidget(replaceOne_);
    replaceAll_ = new QPushButton(QStringLiteral("全部替换"), replaceRow_);
    replaceAll_->setObjectName(QStringLiteral("replaceAll"));
    replaceAll_->setFocusPolicy(Qt::NoFocus);
    replaceLayout->addWidget(replaceAll_);
    layout->addWidget(replaceRow_);

    connect(findEdit_, &QLineEdit::textEdited, this, [this] {
        // Typing searches from where the current match starts, so the match grows in place.
        int lineFrom = 0;
        int indexFrom = 0;
        int lineTo = 0;
        int indexTo = 0;
        editor_->getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
        if (lineFrom >= 0 && !findEdit_->text().isEmpty()) {
            editor_->setCursorPosition(lineFrom, indexFrom);
        }
        findNext(true);
    });
    connect(caseButton_, &QToolButton::toggled, this, [this] { updateCount(); });
    connect(regexButton_, &QToolButton::toggled, this, [this] { updateCount(); });
    connect(previous_, &QToolButton::clicked, this, [this] { findNext(false); });
    connect(next_, &QToolButton::clicked, this, [this] { findNext(true); });
    connect(close_, &QToolButton::clicked, this, &FindBar::close);
    connect(replaceOne_, &QPushButton::clicked, this, &FindBar::replaceCurrent);
    connect(replaceAll_, &QPushButton::clicked, this, &FindBar::replaceAll);
    editor_->installEventFilter(this);
    connect(&Theme::instance(), &Theme::changed, this, &FindBar::restyle);
    restyle();
    hide();
}

void FindBar::open(bool withReplace) {
    replaceRow_->setVisible(withReplace && !editor_->isReadOnly());
    // A selection within one line is what the user wants to find.
    if (editor_->hasSelectedText() && !editor_->selectedText().contains(QLatin1Char('\n'))) {
        findEdit_->setText(editor_->selectedText());
    }
    show();
    raise();
    reposition();
    findEdit_->setFocus(Qt::ShortcutFocusReason);
    findEdit_->selectAll();
    updateCount();
}

void FindBar::close() {
    hide();
    editor_->setFocus(Qt::OtherFocusReason);
}

bool FindBar::replaceVisible() const {
    return isVisible() && replaceRow_->isVisible();
}

int FindBar::searchFlags() const {
    int flags = 0;
    if (caseButton_->isChecked()) {
        flags |= QsciScintillaBase::SCFIND_MATCHCASE;
    }
    if (regexButton_->isChecked()) {
        flags |= QsciScintillaBase::SCFIND_REGEXP | QsciScintillaBase::SCFIND_CXX11REGEX;
    }
    return flags;
}

bool FindBar::findNext(bool forward) {
    const QString needle = findEdit_->text();
    if (needle.isEmpty()) {
        updateCount();
        return false;
    }
    const bool regex = regexButton_->isChecked();
    bool found = false;
    if (forward) {
        found = editor_->findFirst(needle, regex, caseButton_->isChecked(), false, true, true, -1, -1, true,
                                   false, regex);
    } else {
        // Backwards from the start of the current match, not from the cursor at its end.
        int lineFrom = -1;
        int indexFrom = -1;
        int lineTo = -1;
        int indexTo = -1;
        editor_->getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
        found = editor_->findFirst(needle, regex, caseButton_->isChecked(), false, true, false, lineFrom,
                                   indexFrom, true, false, regex);
    }
    updateCount();
    return found;
}

bool FindBar::selectionIsMatch() const {
    if (!editor_->hasSelectedText() || findEdit_->text().isEmpty()) {
        return false;
    }
    const long start = editor_->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
    const long end = editor_->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND);
    const QByteArray needle = findEdit_->text().toUtf8();
    editor_->SendScintilla(QsciScintillaBase::SCI_SETSEARCHFLAGS, static_cast<unsigned long>(searchFlags()));
    editor_->SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, start, end);
    const long found = editor_->SendScintilla(QsciScintillaBase::SCI_SEARCHINTARGET,
                                              static_cast<unsigned long>(needle.size()), needle.constData());
    return found == start && editor_->SendScintilla(QsciScintillaBase::SCI_GETTARGETEND) == end;
}

bool FindBar::replaceCurrent() {
    if (editor_->isReadOnly()) {
        return false;
    }
    if (!selectionIsMatch()) {
        return findNext(true);
    }
    const QByteArray replacement = replaceEdit_->text().toUtf8();
    const long start = editor_->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
    const long end = editor_->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND);
    editor_->SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, start, end);
    const unsigned int message = regexButton_->isChecked() ? QsciScintillaBase::SCI_REPLACETARGETRE
                                                           : QsciScintillaBase::SCI_REPLACETARGET;
    const long written = editor_->SendScintilla(message, static_cast<unsigned long>(replacement.size()),
                                                replacement.constData());
    editor_->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(start + written));
    return findNext(true);
}

int FindBar::replaceAll() {
    const QByteArray needle = findEdit_->text().toUtf8();
    if (needle.isEmpty() || editor_->isReadOnly()) {
        return 0;
    }
    const QByteArray replacement = replaceEdit_->text().toUtf8();
    const unsigned int message = regexButton_->isChecked() ? QsciScintillaBase::SCI_REPLACETARGETRE
                                                           : QsciScintillaBase::SCI_REPLACETARGET;
    int replaced = 0;
    long from = 0;
    editor_->beginUndoAction();
    editor_->SendScintilla(QsciScintillaBase::SCI_SETSEARCHFLAGS, static_cast<unsigned long>(searchFlags()));
    for (;;) {
        const long length = editor_->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
        if (from > length) {
            break;
        }
        editor_->SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, from, length);
        const long found =
            editor_->SendScintilla(QsciScintillaBase::SCI_SEARCHINTARGET,
                                   static_cast<unsigned long>(needle.size()), needle.constData());
        if (found < 0) {
            break;
        }
        const long matchEnd = editor_->SendScintilla(QsciScintillaBase::SCI_GETTARGETEND);
        const long written = editor_->SendScintilla(message, static_cast<unsigned long>(replacement.size()),
                                                    replacement.constData());
        ++replaced;
        // An empty match (a regular expression like ^) must still move on.
        from = found + written + (matchEnd == found ? 1 : 0);
    }
    editor_->endUndoAction();
    count_->setText(QStringLiteral("已替换 %1").arg(replaced));
    return replaced;
}

int FindBar::countMatches() const {
    const QByteArray needle = findEdit_->text().toUtf8();
    if (needle.isEmpty()) {
        return 0;
    }
    editor_->SendScintilla(QsciScintillaBase::SCI_SETSEARCHFLAGS, static_cast<unsigned long>(searchFlags()));
    const long length = editor_->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    int count = 0;
    long from = 0;
    while (from <= length && count <= countLimit) {
        editor_->SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, from, length);
        const long found =
            editor_->SendScintilla(QsciScintillaBase::SCI_SEARCHINTARGET,
                                   static_cast<unsigned long>(needle.size()), needle.constData());
        if (found < 0) {
            break;
        }
        ++count;
        const long end = editor_->SendScintilla(QsciScintillaBase::SCI_GETTARGETEND);
        from = end > found ? end : found + 1;
    }
    return count;
}

void FindBar::updateCount() {
    if (findEdit_->text().isEmpty()) {
        count_->clear();
        return;
    }
    const int count = countMatches();
    count_->setText(count == 0           ? QStringLiteral("无结果")
                    : count > countLimit ? QStringLiteral("%1+").arg(countLimit)
                                         : QStringLiteral("%1 处").arg(count));
}

void FindBar::reposition() {
    const int width =
        std::min(std::max(sizeHint().width(), 360), std::max(editor_->width() - 2 * margin, 120));
    const int scrollBar =
        editor_->verticalScrollBar()->isVisible() ? editor_->verticalScrollBar()->width() : 0;
    setGeometry(editor_->width() - width - margin - scrollBar, margin, width, sizeHint().height());
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ && event->type() == QEvent::Resize && isVisible()) {
        reposition();
    }
    if ((watched == findEdit_ || watched == replaceEdit_) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        // Tab and Shift+Tab move between the bar's fields. Left to the line edit, a Tab that
        // finds nowhere to go reaches the editor below and replaces the selected match.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            if (replaceRow_->isVisible()) {
                QLineEdit* other = watched == findEdit_ ? replaceEdit_ : findEdit_;
                other->setFocus(key->key() == Qt::Key_Tab ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                other->selectAll();
            }
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (watched == replaceEdit_) {
                replaceCurrent();
            } else {
                findNext(!(key->modifiers() & Qt::ShiftModifier));
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FindBar::paintEvent(QPaintEvent*) {
    const Palette& p = Theme::instance().palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(p.border, 1));
    painter.setBrush(p.popover);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

void FindBar::restyle() {
    const Palette& p = Theme::instance().palette();
    close_->setIcon(themedIcon(QStringLiteral("x"), p.textSecondary));
    setStyleSheet(QStringLiteral("QToolButton { color: %1; border-radius: 3px; padding: 2px 5px; }"
                                 "QToolButton:hover { background: %2; }"
                                 "QToolButton:checked { color: %3; background: %2; }"
                                 "#findCount { color: %4; }")
                      .arg(p.text.name(), p.hover.name(), p.primary.name(), p.textSecondary.name()));
}

}  // namespace varnel::frontend
