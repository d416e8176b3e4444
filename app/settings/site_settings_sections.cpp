#include "settings/site_settings_sections.h"

#include "common/names.h"
#include "common/text.h"
#include "library/catalog_model.h"
#include "widgets/busy_indicator.h"
#include "widgets/retry_row.h"
#include "widgets/symbols.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace Quarlo {

namespace {

// A row label with an explanation under it in the secondary style.
QWidget* twoLineLabel(const QString& title, const QString& explanation) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new QLabel(title));
    // On one line: wrapped, the explanation would stand in a column a few words wide.
    column->addWidget(secondaryLabel(explanation, false));
    return box;
}

QLabel* valueLabel(bool monospaced) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    if (monospaced) label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return label;
}

} // namespace

// Where the site lives.

SiteSummarySection::SiteSummarySection(const SiteSettings& site, QWidget* parent) : FormSection(tr("Site"), parent) {
    bucket_ = valueLabel(true);
    mediaHost_ = valueLabel(false);
    pageHost_ = valueLabel(false);
    folder_ = valueLabel(true);
    form()->addRow(new QLabel(tr("Bucket")), bucket_);
    form()->addRow(twoLineLabel(tr("Media hostname"), tr("Serves the video files and the posters")), mediaHost_);
    form()->addRow(twoLineLabel(tr("Page hostname"), tr("Shows a player page for each video")), pageHost_);
    form()->addRow(new QLabel(tr("Folder")), folder_);
    setSite(site);
}

void SiteSummarySection::setSite(const SiteSettings& site) {
    bucket_->setText(qText(site.bucket));
    mediaHost_->setText(qText(site.mediaHost.name()));
    pageHost_->setText(qText(site.pageHost.name()));
    folder_->setText(qText(site.folderPath + "/"));
}

// The page folder.

std::optional<std::string> PageURLsSection::exampleAddress(const SiteSettings& settings, const std::string& entry) {
    const std::optional<std::string> folder = SiteNames::folderPath(entry);
    if (!folder) return std::nullopt;
    SiteSettings example = settings;
    example.pagePath = *folder;
    return std::string(VideoLinks::make(example, "my-video", "", "").page.buffer());
}

PageURLsSection::PageURLsSection(SiteModel* site, SiteSettings settings, QWidget* parent)
    : FormSection(tr("Page URLs"), parent), site_(site), settings_(std::move(settings)) {
    folder_ = new QLineEdit;
    folder_->setObjectName("pageFolder");
    folder_->setPlaceholderText(tr("None"));
    folder_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    addRow(tr("Page folder"), folder_);

    auto* example = new QWidget;
    auto* column = new QVBoxLayout(example);
    column->setContentsMargins(0, 0, 0, 0);
    example_ = valueLabel(false);
    problem_ = new ProblemLabel(qText(SiteNames::Problem::folderPath().description()));
    column->addWidget(example_);
    column->addWidget(problem_);
    addRow(tr("Example"), example);
    addFooterText(tr("The page folder is the folder of the player pages on the page hostname. A page URL has the "
                     "page hostname, the page folder and the name of the video."));

    connect(folder_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!site_) return;
        auto draft = site_->draft();
        draft.pageFolder = text.toStdString();
        site_->setDraft(std::move(draft));
    });
    connect(site, &SiteModel::draftChanged, this, &PageURLsSection::refresh);
    connect(site, &SiteModel::savingChanged, this, &PageURLsSection::refresh);
    refresh();
}

void PageURLsSection::setSettings(SiteSettings settings) {
    settings_ = std::move(settings);
    refresh();
}

void PageURLsSection::refresh() {
    if (!site_) return;
    const std::string& entry = site_->draft().pageFolder;
    // The field keeps its cursor while it shows what was typed.
    if (folder_->text().toStdString() != entry) folder_->setText(qText(entry));
    folder_->setEnabled(site_->saving() != SiteModel::Draft::Part::pages);
    const auto address = exampleAddress(settings_, entry);
    example_->setVisible(address.has_value());
    problem_->setVisible(!address);
    if (address) example_->setText(qText(*address));
}

// The home page.

std::string HomePageSection::homePageAddress(const SiteSettings& settings) {
    return "https://" + settings.pageHost.name() + "/";
}

HomePageSection::HomePageSection(SiteModel* site, CatalogModel* catalog, SiteSettings settings,
                                 std::function<void(const QUrl&)> openURL, QWidget* parent)
    : FormSection(tr("Home Page"), parent), site_(site), catalog_(catalog), settings_(std::move(settings)) {
    public_ = new QCheckBox(tr("Public home page"));
    addRow(public_);
    title_ = new QLineEdit;
    title_->setObjectName("homePageTitle");
    addRow(tr("Site title"), title_);
    search_ = new QCheckBox(tr("Search"));
    addRow(search_);
    sort_ = new QComboBox;
    sort_->addItem(tr("Newest First"), int(HomePageSettings::Sort::newest));
    sort_->addItem(tr("Oldest First"), int(HomePageSettings::Sort::oldest));
    sort_->addItem(tr("Title A\u2013Z"), int(HomePageSettings::Sort::title));
    addRow(tr("Default sort"), sort_);
    posterSize_ = new QComboBox;
    posterSize_->addItem(tr("Small"), int(HomePageSettings::PosterSize::small));
    posterSize_->addItem(tr("Medium"), int(HomePageSettings::PosterSize::medium));
    posterSize_->addItem(tr("Large"), int(HomePageSettings::PosterSize::large));
    addRow(tr("Poster size"), posterSize_);

    // The address stands in the wide column of the values, over its button; in the column of
    // the labels it would break after "https://".
    auto* addressField = new QWidget;
    auto* lines = new QVBoxLayout(addressField);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    address_ = valueLabel(false);
    setSecondary(address_);
    lines->addWidget(address_);
    open_ = new QPushButton(tr("Open Home Page"));
    lines->addWidget(open_, 0, Qt::AlignLeft);
    addRow(tr("Address"), addressField);

    updating_ = loadingRow(tr("Updating the list of videos\u2026"));
    footer()->addWidget(updating_);
    auto* failure = new RetryRow;
    failure_ = failure;
    failureLabel_ = failure->problem();
    tryAgain_ = failure->tryAgain();
    footer()->addWidget(failure_);
    explanation_ = addFooterText(QString());

    connect(public_, &QCheckBox::toggled, this, [this](bool on) { edit([on](auto& home) { home.isPublic = on; }); });
    connect(title_, &QLineEdit::textEdited, this,
            [this](const QString& text) { edit([&](auto& home) { home.title = text.toStdString(); }); });
    connect(search_, &QCheckBox::toggled, this, [this](bool on) { edit([on](auto& home) { home.showsSearch = on; }); });
    connect(sort_, &QComboBox::activated, this, [this](int index) {
        const auto sort = HomePageSettings::Sort(sort_->itemData(index).toInt());
        edit([sort](auto& home) { home.sort = sort; });
    });
    connect(posterSize_, &QComboBox::activated, this, [this](int index) {
        const auto size = HomePageSettings::PosterSize(posterSize_->itemData(index).toInt());
        edit([size](auto& home) { home.posterSize = size; });
    });
    connect(open_, &QPushButton::clicked, this, [this, openURL = std::move(openURL)] {
        if (openURL) openURL(QUrl(qText(homePageAddress(settings_))));
    });
    connect(tryAgain_, &QPushButton::clicked, this, [this] {
        if (catalog_) catalog_->rebuildNow();
    });
    for (auto changed : {&SiteModel::draftChanged, &SiteModel::savingChanged, &SiteModel::savedChanged})
        connect(site, changed, this, &HomePageSection::refresh);
    if (catalog) {
        connect(catalog, &CatalogModel::isRebuildingChanged, this, &HomePageSection::refresh);
        connect(catalog, &CatalogModel::failureChanged, this, &HomePageSection::refresh);
    }
    refresh();
}

void HomePageSection::setSettings(SiteSettings settings) {
    settings_ = std::move(settings);
    refresh();
}

void HomePageSection::edit(const std::function<void(HomePageSettings&)>& change) {
    if (!site_) return;
    auto draft = site_->draft();
    change(draft.homePage);
    site_->setDraft(std::move(draft));
}

void HomePageSection::refresh() {
    if (!site_) return;
    const HomePageSettings& home = site_->draft().homePage;
    const QSignalBlocker blockPublic(public_), blockSearch(search_);
    public_->setChecked(home.isPublic);
    if (title_->text().toStdString() != home.title) title_->setText(qText(home.title));
    title_->setPlaceholderText(qText(settings_.pageHost.name()));
    search_->setChecked(home.showsSearch);
    sort_->setCurrentIndex(sort_->findData(int(home.sort)));
    posterSize_->setCurrentIndex(posterSize_->findData(int(home.posterSize)));
    const bool editable = site_->saving() != SiteModel::Draft::Part::pages;
    for (QWidget* row : std::initializer_list<QWidget*>{public_, title_, search_, sort_, posterSize_})
        row->setEnabled(editable);
    address_->setText(qText(homePageAddress(settings_)));

    const bool rebuilding = catalog_ && catalog_->isRebuilding();
    const std::optional<std::string> failure = catalog_ && !rebuilding ? catalog_->failure() : std::nullopt;
    updating_->setVisible(rebuilding);
    failure_->setVisible(failure.has_value());
    if (failure) failureLabel_->text()->setText(tr("Quarlo could not update the list of videos. ") + qText(*failure));
    const bool isPublic = site_->saved() && site_->saved()->homePage.isPublic;
    explanation_->setVisible(!rebuilding && !failure);
    explanation_->setText(isPublic ? tr("Every person sees the public videos on the home page. Viewers who sign in "
                                        "also see the unlisted videos.")
                                   : tr("Only viewers who sign in see the home page. Other people see a sign-in "
                                        "page, and they can find a video only from its link."));
}

} // namespace Quarlo
