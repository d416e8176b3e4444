#include "windows/app_settings_window.h"

#include "common/text.h"
#include "widgets/form_section.h"
#include "widgets/pickers.h"
#include "widgets/symbols.h"
#include "workspace/site_workspace.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>

namespace Quarlo {

namespace {

// A tab's page: a scrolling grouped form.
QVBoxLayout* formPage(QWidget* page) {
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* column = nullptr;
    outer->addWidget(scrollingForm(&column));
    return column;
}

QWidget* trailingButtons(std::initializer_list<QPushButton*> buttons) {
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    for (QPushButton* button : buttons) row->addWidget(button);
    return line;
}

} // namespace

// Uploads.

UploadSettingsView::UploadSettingsView(AppModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    QVBoxLayout* column = formPage(this);
    auto* speed = new FormSection;
    uploadLimit_ = new UploadLimitPicker(tr("Default upload speed"), model->settings().defaultUploadLimit);
    speed->addRow(uploadLimit_);
    speed->addFooterText(tr("Each new video starts with this speed. You can change it while the video uploads."));
    column->addWidget(speed);

    auto* tuning = new FormSection;
    parallel_ = new QComboBox;
    for (const ParallelUploads value : allParallelUploads())
        parallel_->addItem(QLocale().toString(rawValue(value)), rawValue(value));
    tuning->addRow(tr("Parallel uploads"), parallel_);
    partSize_ = new QComboBox;
    for (const UploadPartSize value : allUploadPartSizes()) partSize_->addItem(qText(label(value)), rawValue(value));
    tuning->addRow(tr("Part size"), partSize_);
    tuning->addFooterText(tr("Quarlo sends this many requests at the same time, and it sends a larger file in parts of "
                             "this size. Try lower values if uploads fail with a lost connection. A change applies "
                             "when the next upload starts."));
    column->addWidget(tuning);
    column->addStretch();
    // The three pickers stand in one column, across the two sections.
    alignLabelColumn(
        {uploadLimit_->title(), tuning->form()->labelForField(parallel_), tuning->form()->labelForField(partSize_)});

    connect(uploadLimit_, &UploadLimitPicker::selectionChanged, this, [this](const UploadLimit& limit) {
        if (model_) model_->setDefaultUploadLimit(limit);
    });
    connect(parallel_, &QComboBox::activated, this, [this](int index) {
        if (!model_) return;
        UploadTuning tuning = model_->settings().uploadTuning;
        tuning.parallelUploads = *Quarlo::parallelUploads(parallel_->itemData(index).toInt());
        model_->setUploadTuning(tuning);
    });
    connect(partSize_, &QComboBox::activated, this, [this](int index) {
        if (!model_) return;
        UploadTuning tuning = model_->settings().uploadTuning;
        tuning.partSize = *Quarlo::uploadPartSize(partSize_->itemData(index).toInt());
        model_->setUploadTuning(tuning);
    });
    connect(model, &AppModel::settingsChanged, this, &UploadSettingsView::refresh);
    refresh();
}

void UploadSettingsView::refresh() {
    if (!model_) return;
    const LocalSettings& settings = model_->settings();
    uploadLimit_->setSelection(settings.defaultUploadLimit);
    parallel_->setCurrentIndex(parallel_->findData(rawValue(settings.uploadTuning.parallelUploads)));
    partSize_->setCurrentIndex(partSize_->findData(rawValue(settings.uploadTuning.partSize)));
}

// Sites.

SiteRow::SiteRow(SiteWorkspace* workspace, SettingsWindowOpener open, QWidget* parent)
    : QWidget(parent), workspace_(workspace) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    name_ = new QLabel;
    name_->setTextFormat(Qt::PlainText);
    address_ = secondaryLabel(QString(), false);
    address_->setTextFormat(Qt::PlainText);
    setFontSize(address_, 10);
    lines->addWidget(name_);
    lines->addWidget(address_);
    row->addLayout(lines, 1);
    settings_ = new QPushButton(tr("Site Settings\u2026"));
    open_ = new QPushButton(tr("Open"));
    row->addWidget(settings_, 0, Qt::AlignVCenter);
    row->addWidget(open_, 0, Qt::AlignVCenter);
    const SiteID id = workspace->id();
    connect(settings_, &QPushButton::clicked, this, [open, id] { open(WindowID::siteSettings, id); });
    connect(open_, &QPushButton::clicked, this, [open, id] { open(WindowID::library, id); });
    connect(workspace, &SiteWorkspace::localChanged, this, &SiteRow::refresh);
    refresh();
}

void SiteRow::refresh() {
    if (!workspace_) return;
    const SiteSettings& site = workspace_->local().settings;
    name_->setText(qText(site.displayName()));
    address_->setText(qText(site.pageAddress()));
}

SitesSettingsView::SitesSettingsView(AppModel* model, SettingsWindowOpener open, QWidget* parent)
    : QWidget(parent), model_(model), open_(std::move(open)) {
    QVBoxLayout* column = formPage(this);
    auto* sites = new FormSection(tr("Sites on This Computer"));
    auto* box = new QWidget;
    rows_ = new QVBoxLayout(box);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(6);
    noSite_ = secondaryLabel(tr("This computer has no site."));
    rows_->addWidget(noSite_);
    sites->addRow(box);
    sites->addFooterText(tr("To remove a site from this computer, open its Site Settings, then click Cloudflare in "
                            "the sidebar. The site and its videos stay in Cloudflare."));
    column->addWidget(sites);

    // What the two buttons do stands beside them in their box, so that the box is no empty frame.
    auto* adding = new FormSection;
    join_ = new QPushButton(tr("Join with a Code\u2026"));
    setUp_ = new QPushButton(tr("Set Up a Site\u2026"));
    adding->addRow(secondaryLabel(
        tr("Set up a new site in your Cloudflare account, or join a site with a setup code from a collaborator.")));
    adding->addRow(trailingButtons({join_, setUp_}));
    column->addWidget(adding);
    column->addStretch();

    connect(join_, &QPushButton::clicked, this, [this] { open_(WindowID::join, std::nullopt); });
    connect(setUp_, &QPushButton::clicked, this, [this] {
        if (model_) model_->setUpNewSite();
        open_(WindowID::setup, std::nullopt);
    });
    connect(model, &AppModel::workspacesChanged, this, &SitesSettingsView::rebuild);
    rebuild();
}

std::vector<SiteRow*> SitesSettingsView::rows() const {
    std::vector<SiteRow*> shown;
    for (const auto& row : rowWidgets_)
        if (row) shown.push_back(row);
    return shown;
}

void SitesSettingsView::rebuild() {
    if (!model_) return;
    for (const auto& row : rowWidgets_)
        if (row) {
            row->hide();
            row->deleteLater();
        }
    rowWidgets_.clear();
    for (SiteWorkspace* workspace : model_->workspaces()) {
        auto* row = new SiteRow(workspace, open_);
        rows_->addWidget(row);
        row->show();
        rowWidgets_.emplace_back(row);
    }
    noSite_->setVisible(rowWidgets_.empty());
}

// Updates.

UpdateSettingsView::UpdateSettingsView(AppUpdater* updater, const std::string& appVersion, QWidget* parent)
    : QWidget(parent), updater_(updater) {
    QVBoxLayout* column = formPage(this);
    auto* automatic = new FormSection;
    checks_ = new QCheckBox(tr("Check for updates automatically"));
    downloads_ = new QCheckBox(tr("Download and install updates automatically"));
    automatic->addRow(checks_);
    automatic->addRow(downloads_);
    automatic->addFooterText(tr("Quarlo checks once a day, and shows the release notes of a new version. An update "
                                "that downloads automatically installs when you quit Quarlo."));
    column->addWidget(automatic);

    auto* version = new FormSection;
    version_ = new QLabel(qText(appVersion));
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    version->addRow(tr("Version"), version_);
    check_ = new QPushButton(tr("Check for Updates\u2026"));
    version->addRow(trailingButtons({check_}));
    column->addWidget(version);
    column->addStretch();

    // The toggles set the checker's own settings, which the updater mirrors back.
    connect(checks_, &QCheckBox::clicked, this, [this](bool on) {
        if (updater_) updater_->controller().setAutomaticallyChecksForUpdates(on);
        refresh();
    });
    connect(downloads_, &QCheckBox::clicked, this, [this](bool on) {
        if (updater_) updater_->controller().setAutomaticallyDownloadsUpdates(on);
        refresh();
    });
    connect(check_, &QPushButton::clicked, this, [this] {
        if (updater_ && updater_->canCheckForUpdates()) updater_->controller().checkForUpdates();
    });
    for (auto changed : {&AppUpdater::canCheckForUpdatesChanged, &AppUpdater::checksAutomaticallyChanged,
                         &AppUpdater::downloadsAutomaticallyChanged, &AppUpdater::allowsAutomaticDownloadsChanged})
        connect(updater, changed, this, &UpdateSettingsView::refresh);
    refresh();
}

void UpdateSettingsView::refresh() {
    if (!updater_) return;
    checks_->setChecked(updater_->checksAutomatically());
    downloads_->setChecked(updater_->downloadsAutomatically());
    downloads_->setEnabled(updater_->checksAutomatically() && updater_->allowsAutomaticDownloads());
    check_->setEnabled(updater_->canCheckForUpdates());
}

// The tabs.

SettingsView::SettingsView(AppModel* model, AppUpdater* updater, SettingsWindowOpener open, QWidget* parent)
    : QTabWidget(parent), model_(model) {
    uploads_ = new UploadSettingsView(model);
    sites_ = new SitesSettingsView(model, open);
    updates_ = new UpdateSettingsView(updater, model->services().appVersion);
    addTab(uploads_, symbolIcon("arrow.up.circle"), tr("Uploads"));
    addTab(sites_, symbolIcon("globe"), tr("Sites"));
    addTab(updates_, symbolIcon("arrow.triangle.2.circlepath"), tr("Updates"));
    setFixedWidth(540);
    setMinimumHeight(400);
    setCurrentIndex(int(model->settingsTab()));
    connect(this, &QTabWidget::currentChanged, this, [this](int index) {
        if (model_ && index >= 0) model_->setSettingsTab(SettingsTab(index));
    });
    connect(model, &AppModel::settingsTabChanged, this, [this] {
        if (model_) setCurrentIndex(int(model_->settingsTab()));
    });
}

} // namespace Quarlo
