#pragma once

#include <QString>
#include <QWidget>
#include <nlohmann/json.hpp>

#include "frontend/shell/ViewContext.h"

class QComboBox;
class QLabel;

namespace varnel::frontend {

class BusyButton;
class NumberField;
class Switch;

// The window size, language and theme, saved into the stored settings, and the process report.
// Flipping the theme switch shows the theme at once without storing it. A save reads the stored
// settings right before writing and replaces only these four members, so connections saved
// elsewhere meanwhile survive it.
//
// Object names: "settingsView", "widthField", "heightField", "languageField", "themeSwitch",
// "saveButton", "processReport", "reportRefreshButton".
class Settings : public QWidget {
    Q_OBJECT

public:
    Settings(const ViewContext& context, QWidget* parent = nullptr);

    // The theme the switch shows and a save writes.
    QString currentTheme() const { return currentTheme_; }

Q_SIGNALS:
    void formLoaded();  // the form took the stored settings
    void saveFinished(bool ok);
    void reportLoaded();

private:
    void readStoredSettings();
    void takeStored(const nlohmann::json& config);
    void save();
    void writeSettings(nlohmann::json stored, const nlohmann::json& form);
    void finishSave(bool ok);
    void loadReport();
    void setLanguage(const QString& language);
    QString language() const;
    void restyle();

    ViewContext context_;
    NumberField* width_;
    NumberField* height_;
    QComboBox* language_;
    QLabel* languageArrow_;
    Switch* theme_;
    BusyButton* save_;
    QLabel* report_;
    BusyButton* refresh_;
    QList<QLabel*> labels_;
    QString currentTheme_ = QStringLiteral("light");
};

}  // namespace varnel::frontend
