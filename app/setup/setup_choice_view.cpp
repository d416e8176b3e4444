#include "setup/setup_choice_view.h"

#include "common/dashboard.h"
#include "common/names.h"
#include "common/text.h"
#include "setup/setup_before_you_begin_view.h"
#include "setup/setup_wizard_model.h"
#include "widgets/busy_indicator.h"
#include "widgets/form_section.h"
#include "widgets/keyboard_access.h"
#include "widgets/radio_button.h"
#include "widgets/symbols.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace Quarlo {

namespace {

const char* const defaultBucket = "quarlo-media";

QFont monospaced(QFont font) {
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("monospace"));
    return font;
}

// A field of the page: its own label hidden, its text at the leading edge, monospaced.
QLineEdit* nameField(const char* name, const std::string& text, const QString& accessibleName) {
    auto* field = new QLineEdit(qText(text));
    field->setObjectName(name);
    field->setFont(monospaced(field->font()));
    field->setAccessibleName(accessibleName);
    field->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    return field;
}

// A label with the green check and a secondary text.
QWidget* readyLine(const QString& text) {
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(symbolLabel("checkmark.circle.fill", 14, QColor(0x34, 0xA8, 0x53)), 0, Qt::AlignTop);
    row->addWidget(secondaryLabel(text), 1);
    return line;
}

// A label with the orange warning symbol and a text of rich text.
QWidget* noticeLine(const char* name, const QString& text) {
    auto* line = new QWidget;
    line->setObjectName(name);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(symbolLabel("exclamationmark.triangle.fill", 14, QColor(0xF2, 0x99, 0x1E)), 0, Qt::AlignTop);
    auto* label = secondaryLabel(text);
    label->setTextFormat(Qt::RichText);
    row->addWidget(label, 1);
    return line;
}

// A row of a text (or any view), a flexible space and a button.
QWidget* rowWithButton(QWidget* leading, QPushButton* button) {
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    if (leading)
        row->addWidget(leading, 1, Qt::AlignTop);
    else
        row->addStretch();
    row->addWidget(button, 0, Qt::AlignTop);
    return line;
}

QPushButton* button(const QString& title, const char* name, std::function<void()> action) {
    auto* button = new QPushButton(title);
    button->setObjectName(name);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] { action(); });
    return button;
}

QLabel* fixedText(const std::string& text, bool monospace) {
    auto* label = selectableText(text);
    label->setWordWrap(false);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (monospace) label->setFont(monospaced(label->font()));
    return label;
}

std::vector<std::string> availableBuckets(const SiteChoice& choice) {
    const AccountOverview* overview = choice.overview.value();
    if (!overview) return {};
    const auto* available = std::get_if<AccountOverview::Available>(&overview->buckets);
    return available ? available->names : std::vector<std::string>{};
}

std::vector<CloudflareZone> zonesOf(const SiteChoice& choice) {
    const AccountOverview* overview = choice.overview.value();
    return overview ? overview->zones : std::vector<CloudflareZone>{};
}

const SiteSettings* foundSettings(const SiteChoice& choice) {
    const BucketSite* site = choice.bucketSite.value();
    if (!site) return nullptr;
    const auto* found = std::get_if<BucketSite::Found>(&site->value);
    return found ? &found->settings : nullptr;
}

// One host name row: the label field, ".", and the zone picker.
QWidget* hostnameField(const char* name, const QString& title, const SiteChoice::HostnameEntry& entry,
                       const std::vector<CloudflareZone>& zones,
                       std::function<void(const SiteChoice::HostnameEntry&)> change) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    auto* field = nameField(name, entry.label, title);
    // The label ends where its zone's name begins.
    field->setAlignment(Qt::AlignRight);
    field->setMinimumWidth(80);
    field->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    field->setFixedWidth(std::max(120, field->fontMetrics().horizontalAdvance(field->text()) + 16));
    line->addStretch();
    line->addWidget(field);
    line->addWidget(secondaryLabel(QStringLiteral("."), false));
    auto* picker = new QComboBox;
    picker->setObjectName(QString::fromLatin1(name) + QStringLiteral("Zone"));
    picker->setAccessibleName(title);
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const auto& zone : zones) picker->addItem(qText(zone.name));
    picker->setCurrentIndex(-1);
    for (std::size_t i = 0; i < zones.size(); ++i)
        if (entry.zone && *entry.zone == zones[i]) picker->setCurrentIndex(static_cast<int>(i));
    line->addWidget(picker);
    QObject::connect(field, &QLineEdit::textEdited, field, [entry, change](const QString& text) {
        change(SiteChoice::HostnameEntry{text.toStdString(), entry.zone});
    });
    QObject::connect(picker, &QComboBox::activated, picker, [entry, zones, change](int index) {
        if (index >= 0 && index < static_cast<int>(zones.size()))
            change(SiteChoice::HostnameEntry{entry.label, zones[index]});
    });
    return row;
}

} // namespace

QString hostnamesHint(const SiteChoice& choice) {
    const auto media = choice.mediaHostname();
    std::optional<Hostname> page;
    if (const SiteSettings* settings = foundSettings(choice)) {
        if (const auto zoned = choice.zoneHostname(settings->pageHost)) page = zoned->hostname;
    } else if (choice.pageHost.zone) {
        page = Hostname::withLabel(choice.pageHost.label, choice.pageHost.zone->name);
    }
    if (media && page)
        return tr("Quarlo uses two hostnames: %1 to serve media files from the R2 bucket and %2 to render player pages. "
                  "You cannot change the hostnames after the setup.")
            .arg(QStringLiteral("<b>https://%1</b>").arg(qText(media->hostname.name()).toHtmlEscaped()),
                 QStringLiteral("<b>https://%1</b>").arg(qText(page->name()).toHtmlEscaped()));
    return tr("Quarlo uses two hostnames: one to serve media files from the R2 bucket and the other to render player "
              "pages. You cannot change the hostnames after the setup.");
}

QString developmentAddressNotice(const std::string& address) {
    const QString shown = QStringLiteral("<b>%1</b>").arg(qText(address).toHtmlEscaped());
    return tr("This bucket has r2.dev access on, at %1. Setup turns it off: the media must be reached only through the "
              "media hostname, whose rule keeps the private files private. Links to files at that address stop "
              "working.")
        .arg(shown);
}

SetupChoiceView::SetupChoiceView(SetupPageEnvironment environment, SiteChoice choice, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)), choice_(std::move(choice)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    page_ = new SetupPage(2, "globe", tr("Choose Where Your Videos Go"),
                          tr("Choose the bucket to store your media files and the hostnames for your site."));
    layout->addWidget(page_);
    back_ = new QPushButton(tr("Back"));
    makeCancelButton(back_);
    page_->leading()->addWidget(back_);
    setUp_ = new QPushButton(tr("Set Up Site"));
    makeDefaultButton(setUp_);
    page_->trailing()->addWidget(setUp_);
    connect(back_, &QPushButton::clicked, this, [this] { environment_.setup->goBack(); });
    connect(setUp_, &QPushButton::clicked, this, [this] { environment_.setup->setUpSite(); });
    fill();
}

void SetupChoiceView::setState(SiteChoice choice) {
    if (choice == choice_) return;
    choice_ = std::move(choice);
    fill();
}

QWidget* SetupChoiceView::section(const char* name) const { return page_->content()->findChild<QWidget*>(name); }

void SetupChoiceView::fill() {
    setUp_->setEnabled(choice_.plan().has_value());
    SetupModel* setup = environment_.setup;
    const SiteChoice& choice = choice_;
    const auto problem = choice.accountProblem();
    const SiteSettings* site = foundSettings(choice);
    const auto buckets = availableBuckets(choice);
    const auto zones = zonesOf(choice);
    page_->setContent([&](QVBoxLayout* column) {
        // The account, and whether it is ready.
        auto* account = new FormSection(tr("Account"));
        account->setObjectName("account");
        const auto& accounts = choice.session.accounts;
        if (accounts.size() < 2) {
            const auto chosen = choice.account();
            account->addRow(tr("Account"), fixedText(chosen ? chosen->name : std::string(), false));
        } else {
            auto* picker = new QComboBox;
            picker->setObjectName("accountPicker");
            for (const auto& each : accounts) {
                picker->addItem(qText(each.name));
                if (each.id == choice.accountID) picker->setCurrentIndex(picker->count() - 1);
            }
            connect(picker, &QComboBox::activated, this, [setup, accounts](int index) {
                if (index >= 0 && index < static_cast<int>(accounts.size())) setup->selectAccount(accounts[index].id);
            });
            account->addRow(tr("Account"), picker);
        }
        const auto reload = [setup] { setup->reloadOverview(); };
        using Kind = SiteChoice::AccountProblem::Kind;
        if (!problem) {
            account->addRow(readyLine(tr("Cloudflare accepted the token. The account has a domain, and R2 is on.")));
        } else if (problem->kind == Kind::reading) {
            account->addRow(loadingRow(tr("Quarlo reads the account\u2026")));
        } else if (problem->kind == Kind::r2NotEnabled) {
            const DashboardTask task{DashboardTask::EnableR2{},
                                     modelText("R2 is not on for this account. Turn it on in the dashboard. Cloudflare "
                                               "asks for a payment method, even within the free tier."),
                                     Dashboard::r2Overview(choice.accountID)};
            account->addRow(new DashboardTaskRow(task, tr("Check Again"), reload, environment_.openURL));
        } else if (problem->kind == Kind::noDomains) {
            account->addRow(
                new DashboardTaskRow(DashboardTask::noDomain(), tr("Check Again"), reload, environment_.openURL));
        } else if (problem->kind == Kind::noAccessibleDomains) {
            account->addRow(rowWithButton(
                selectableText(modelText("The Cloudflare Account API Token cannot configure any domain of this "
                                         "account. Change the token in the dashboard, or go back and make a new token. "
                                         "Choose your domain in Specified Domains.")),
                button(tr("Try Again"), "tryAgainAccount", reload)));
        } else {
            auto* label = new ProblemLabel(qText(problem->message));
            account->addRow(rowWithButton(label, button(tr("Try Again"), "tryAgainAccount", reload)));
        }
        column->addWidget(account);
        if (problem) return;

        // The bucket and the media folder.
        auto* bucket = new FormSection(tr("Bucket"));
        bucket->setObjectName("bucket");
        auto* kinds = new QWidget;
        auto* radios = new QHBoxLayout(kinds);
        radios->setContentsMargins(0, 0, 0, 0);
        radios->setSpacing(20);
        auto* create = new RadioButton(tr("Create a new bucket"), !choice.bucket.existing,
                                       [setup] { setup->selectBucket(std::nullopt); });
        create->setObjectName("newBucket");
        auto* existing =
            new RadioButton(tr("Use an existing bucket"), choice.bucket.existing.has_value(), [setup, buckets] {
                if (buckets.empty()) return;
                const bool hasDefault = std::find(buckets.begin(), buckets.end(), defaultBucket) != buckets.end();
                setup->selectBucket(hasDefault ? std::string(defaultBucket) : buckets.front());
            });
        existing->setObjectName("existingBucket");
        existing->setEnabled(!buckets.empty());
        radios->addWidget(create);
        radios->addWidget(existing);
        radios->addStretch();
        bucket->addRow(kinds);
        if (!choice.bucket.existing) {
            auto* field = nameField("bucketName", choice.newBucketName, tr("Bucket name"));
            connect(field, &QLineEdit::textEdited, this,
                    [setup](const QString& text) { setup->setNewBucketName(text.toStdString()); });
            bucket->addRow(tr("Bucket name"), field);
        } else {
            auto* picker = new QComboBox;
            picker->setObjectName("bucketPicker");
            for (const auto& name : buckets) {
                picker->addItem(qText(name));
                if (name == *choice.bucket.existing) picker->setCurrentIndex(picker->count() - 1);
            }
            connect(picker, &QComboBox::activated, this, [setup, buckets](int index) {
                if (index >= 0 && index < static_cast<int>(buckets.size())) setup->selectBucket(buckets[index]);
            });
            bucket->addRow(tr("Bucket name"), picker);
        }
        const BucketSite* held = choice.bucketSite.value();
        if (site) {
            bucket->addRow(tr("Media folder"), fixedText(site->folderPath + "/", true));
        } else if (held && std::holds_alternative<BucketSite::NoSite>(held->value)) {
            auto* field = nameField("folderPath", choice.folderPath, tr("Media folder"));
            connect(field, &QLineEdit::textEdited, this,
                    [setup](const QString& text) { setup->setFolderPath(text.toStdString()); });
            bucket->addRow(tr("Media folder"), field);
        }
        if (choice.bucket.existing && choice.developmentAddress)
            bucket->addRow(
                noticeLine("developmentAddressNotice", developmentAddressNotice(*choice.developmentAddress)));
        if (site) {
            bucket->addRow(
                readyLine(tr("Quarlo loaded the settings of the site from this bucket. You cannot change them.")));
        } else if (choice.bucketSite.failure()) {
            bucket->addRow(
                rowWithButton(nullptr, button(tr("Try Again"), "tryAgainBucket", [setup] { setup->reloadBucket(); })));
        }
        std::optional<std::string> folderProblem;
        if (!site && !SiteNames::checkedFolderPath(choice.folderPath))
            folderProblem = SiteNames::Problem::folderPath().description();
        const QString bucketHint =
            choice.bucket.existing
                ? tr("The bucket stores the media files and the site settings. The bucket name is not visible to users. "
                     "The media folder organises all media files into a folder with this name. You cannot change the "
                     "media folder after the setup.")
                : tr("The bucket stores the media files and the site settings. The bucket name is not visible to users. "
                     "We recommend keeping the default name \u201c%1\u201d. The media folder organises all media files "
                     "into a folder with this name. You cannot change the media folder after the setup.")
                      .arg(QString::fromLatin1(defaultBucket));
        bucket->footer()->addWidget(problemOrHint({choice.bucketProblem(), folderProblem}, bucketHint));
        column->addWidget(bucket);
        if (choice.bucketSiteProblem()) return;

        // The media and page host names.
        auto* hosts = new FormSection(tr("Hostnames"));
        hosts->setObjectName("hostnames");
        if (choice.isReadingBucket()) {
            hosts->addRow(loadingRow(tr("Quarlo reads the bucket\u2026")));
        } else if (site) {
            hosts->addRow(tr("Media"), fixedText(site->mediaHost.name(), false));
            hosts->addRow(tr("Pages"), fixedText(site->pageHost.name(), false));
        } else {
            if (choice.bucket.existing) {
                const auto* domains = choice.customDomains.value();
                if (domains && !domains->empty()) {
                    auto* picker = new QComboBox;
                    picker->setObjectName("mediaPicker");
                    const std::vector<ZoneHostname> list = *domains;
                    for (const auto& domain : list) {
                        picker->addItem(qText(domain.hostname.name()));
                        if (choice.media.existing && *choice.media.existing == domain)
                            picker->setCurrentIndex(picker->count() - 1);
                    }
                    picker->insertSeparator(picker->count());
                    picker->addItem(tr("New Hostname"));
                    if (!choice.media.existing) picker->setCurrentIndex(picker->count() - 1);
                    connect(picker, &QComboBox::activated, this, [setup, list](int index) {
                        if (index >= 0 && index < static_cast<int>(list.size()))
                            setup->setMedia(SiteChoice::MediaSelection::of(list[index]));
                        else if (index > static_cast<int>(list.size()))
                            setup->setMedia(SiteChoice::MediaSelection::newHost());
                    });
                    hosts->addRow(tr("Media"), picker);
                } else if (choice.customDomains.failure()) {
                    hosts->addRow(rowWithButton(
                        nullptr, button(tr("Try Again"), "tryAgainDomains", [setup] { setup->reloadBucket(); })));
                }
            }
            if (!choice.media.existing)
                hosts->addRow(tr("Media"),
                              hostnameField("mediaHost", tr("Media"), choice.newMediaHost, zones,
                                            [setup](const auto& entry) { setup->setNewMediaHost(entry); }));
            hosts->addRow(tr("Pages"), hostnameField("pageHost", tr("Pages"), choice.pageHost, zones,
                                                     [setup](const auto& entry) { setup->setPageHost(entry); }));
        }
        hosts->footer()->addWidget(
            problemOrHint({choice.mediaHostProblem(), choice.pageHostProblem()}, hostnamesHint(choice)));
        column->addWidget(hosts);
    });
    focusFirstField();
}

void SetupChoiceView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    focusFirstField();
}

void SetupChoiceView::focusFirstField() {
    // Once, after the stack that showed the page has moved the focus; the fields come once the
    // account has been read.
    if (focusedField_ || !isVisible()) return;
    QTimer::singleShot(0, this, [this] {
        if (!focusedField_ && isVisible()) focusedField_ = takeFirstFocus(this);
    });
}

} // namespace Quarlo
