// The application's Settings window: this computer's upload defaults, the sites on this computer
// with the ways to add one, and the update settings, in three tabs.
#pragma once

#include "common/window_id.h"
#include "workspace/app_model.h"
#include "workspace/app_updater.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace Quarlo {

class UploadLimitPicker;

// Opens a window by identifier, with a site as its value or none.
using SettingsWindowOpener = std::function<void(WindowID, std::optional<SiteID>)>;

class UploadSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit UploadSettingsView(AppModel* model, QWidget* parent = nullptr);
    UploadLimitPicker* uploadLimit() const { return uploadLimit_; }
    QComboBox* parallelUploads() const { return parallel_; }
    QComboBox* partSize() const { return partSize_; }

private:
    void refresh();
    QPointer<AppModel> model_;
    UploadLimitPicker* uploadLimit_;
    QComboBox* parallel_;
    QComboBox* partSize_;
};

// One site on this computer: its name and page address, "Site Settings…" and "Open".
class SiteRow : public QWidget {
    Q_OBJECT
public:
    SiteRow(SiteWorkspace* workspace, SettingsWindowOpener open, QWidget* parent = nullptr);
    QLabel* name() const { return name_; }
    QLabel* address() const { return address_; }
    QPushButton* settingsButton() const { return settings_; }
    QPushButton* openButton() const { return open_; }

private:
    void refresh();
    QPointer<SiteWorkspace> workspace_;
    QLabel* name_;
    QLabel* address_;
    QPushButton* settings_;
    QPushButton* open_;
};

class SitesSettingsView : public QWidget {
    Q_OBJECT
public:
    SitesSettingsView(AppModel* model, SettingsWindowOpener open, QWidget* parent = nullptr);
    std::vector<SiteRow*> rows() const;
    QLabel* noSite() const { return noSite_; }
    QPushButton* joinButton() const { return join_; }
    QPushButton* setUpButton() const { return setUp_; }

private:
    void rebuild();
    QPointer<AppModel> model_;
    SettingsWindowOpener open_;
    QVBoxLayout* rows_;
    std::vector<QPointer<SiteRow>> rowWidgets_;
    QLabel* noSite_;
    QPushButton* join_;
    QPushButton* setUp_;
};

class UpdateSettingsView : public QWidget {
    Q_OBJECT
public:
    UpdateSettingsView(AppUpdater* updater, const std::string& appVersion, QWidget* parent = nullptr);
    QCheckBox* checksAutomatically() const { return checks_; }
    QCheckBox* downloadsAutomatically() const { return downloads_; }
    QLabel* version() const { return version_; }
    QPushButton* checkButton() const { return check_; }

private:
    void refresh();
    QPointer<AppUpdater> updater_;
    QCheckBox* checks_;
    QCheckBox* downloads_;
    QLabel* version_;
    QPushButton* check_;
};

// The tabs, bound to the application model's settings tab.
class SettingsView : public QTabWidget {
    Q_OBJECT
public:
    SettingsView(AppModel* model, AppUpdater* updater, SettingsWindowOpener open, QWidget* parent = nullptr);
    UploadSettingsView* uploads() const { return uploads_; }
    SitesSettingsView* sites() const { return sites_; }
    UpdateSettingsView* updates() const { return updates_; }

private:
    QPointer<AppModel> model_;
    UploadSettingsView* uploads_;
    SitesSettingsView* sites_;
    UpdateSettingsView* updates_;
};

} // namespace Quarlo
