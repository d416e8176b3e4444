#include "workspace/update_checker.h"

#include "common/formatting.h"
#include "common/text.h"
#include "platform/log.h"
#include "platform/url_error.h"
#include "platform/url_session.h"
#include "widgets/message_box_size.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include <pugixml.hpp>

#include <stdexcept>

namespace Quarlo {

const std::string UpdateChecker::checksAutomaticallyKey = "Update Checks Automatically";
const std::string UpdateChecker::downloadsAutomaticallyKey = "Update Downloads Automatically";
const std::string UpdateChecker::lastCheckKey = "Last Update Check";

namespace {

std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

std::vector<UpdateItem> parseUpdateFeed(const std::string& xml) {
    pugi::xml_document document;
    if (!document.load_buffer(xml.data(), xml.size()))
        throw std::runtime_error("The update feed cannot be read: it is not an XML document.");
    const pugi::xml_node channel = document.child("rss").child("channel");
    if (!channel) throw std::runtime_error("The update feed cannot be read: it has no channel.");
    std::vector<UpdateItem> items;
    for (const pugi::xml_node item : channel.children("item")) {
        UpdateItem update{trimmed(item.child_value("version")), trimmed(item.child_value("title")),
                          trimmed(item.child_value("link"))};
        // An item without a version or a download address offers nothing.
        if (update.version.empty() || update.downloadURL.empty()) continue;
        items.push_back(std::move(update));
    }
    return items;
}

std::optional<UpdateItem> newestUpdate(const std::vector<UpdateItem>& items, const std::string& currentVersion) {
    std::optional<UpdateItem> newest;
    for (const UpdateItem& item : items) {
        if (!versionIsOlder(currentVersion, item.version)) continue;
        if (!newest || versionIsOlder(newest->version, item.version)) newest = item;
    }
    return newest;
}

namespace {

// The checker's boxes belong to no window and hold nothing up: each is shown, and deletes itself
// when it is answered. Each has its title as its heading above its text, as the other boxes do.
QMessageBox* shownBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                      QMessageBox::StandardButtons buttons = QMessageBox::NoButton) {
    auto* box = new QMessageBox(icon, title, title, buttons);
    box->setInformativeText(text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

void present(QMessageBox* box) {
    sizeToText(box);
    box->open();
}

} // namespace

void StandardUpdateUserDriver::showUpdateFound(const UpdateItem& item) {
    QMessageBox* box = shownBox(QMessageBox::Information, QObject::tr("A New Version of Quarlo Is Available"),
                                QObject::tr("Quarlo %1 is available. Download it and install it over this version; "
                                            "Quarlo then offers to relaunch.")
                                    .arg(QString::fromStdString(item.version)));
    QPushButton* download = box->addButton(QObject::tr("Download"), QMessageBox::AcceptRole);
    box->addButton(QObject::tr("Later"), QMessageBox::RejectRole);
    box->setDefaultButton(download);
    const QUrl address(QString::fromStdString(item.downloadURL));
    QObject::connect(box, &QMessageBox::buttonClicked, box, [download, address](QAbstractButton* clicked) {
        if (clicked == download) QDesktopServices::openUrl(address);
    });
    present(box);
}

void StandardUpdateUserDriver::showNoUpdate(const std::string& currentVersion) {
    present(shownBox(QMessageBox::Information, QObject::tr("You Are Up to Date"),
                     QObject::tr("Quarlo %1 is the newest version.").arg(QString::fromStdString(currentVersion)),
                     QMessageBox::Ok));
}

void StandardUpdateUserDriver::showCheckFailed(const std::string& message) {
    present(shownBox(QMessageBox::Warning, QObject::tr("Cannot Check for Updates"), QString::fromStdString(message),
                     QMessageBox::Ok));
}

UpdateChecker::UpdateChecker(Options options, UpdateCheckerDelegate* delegate, UpdateUserDriver* userDriver,
                             QObject* parent)
    : QObject(parent), options_(std::move(options)), delegate_(delegate), userDriver_(userDriver) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { checkForUpdatesInBackground(); });
}

void UpdateChecker::start() { schedule(); }

bool UpdateChecker::automaticallyChecksForUpdates() const {
    const QVariant stored = options_.defaults->value(checksAutomaticallyKey);
    return stored.isValid() ? stored.toBool() : true;
}

void UpdateChecker::setAutomaticallyChecksForUpdates(bool on) {
    if (on == automaticallyChecksForUpdates()) return;
    options_.defaults->setValue(checksAutomaticallyKey, on);
    schedule();
    Q_EMIT automaticallyChecksForUpdatesChanged();
}

bool UpdateChecker::automaticallyDownloadsUpdates() const {
    return allowsAutomaticDownloads() && options_.defaults->value(downloadsAutomaticallyKey).toBool();
}

void UpdateChecker::setAutomaticallyDownloadsUpdates(bool on) {
    if (!allowsAutomaticDownloads()) return;
    if (on == automaticallyDownloadsUpdates()) return;
    options_.defaults->setValue(downloadsAutomaticallyKey, on);
    Q_EMIT automaticallyDownloadsUpdatesChanged();
}

std::optional<std::chrono::system_clock::time_point> UpdateChecker::lastUpdateCheckDate() const {
    bool ok = false;
    const double seconds = options_.defaults->value(lastCheckKey).toDouble(&ok);
    if (!ok) return std::nullopt;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds)));
}

std::optional<std::chrono::milliseconds> UpdateChecker::scheduledDelay() const {
    if (!timer_.isActive()) return std::nullopt;
    return std::chrono::milliseconds(timer_.remainingTime());
}

void UpdateChecker::schedule() {
    timer_.stop();
    if (!automaticallyChecksForUpdates()) return;
    std::chrono::milliseconds delay{0};
    if (auto last = lastUpdateCheckDate()) {
        const auto due = *last + options_.checkInterval;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - options_.now());
        // A last check in the future (a clock set back) counts as one just made.
        delay = std::clamp(left, std::chrono::milliseconds(0), options_.checkInterval);
    }
    timer_.start(delay);
}

void UpdateChecker::setCanCheck(bool value) {
    if (value == canCheck_) return;
    canCheck_ = value;
    Q_EMIT canCheckForUpdatesChanged();
}

void UpdateChecker::checkForUpdates() { check(true); }

void UpdateChecker::checkForUpdatesInBackground() { check(false); }

void UpdateChecker::relaunchIfInstalled() {
    if (!options_.installedVersion || !options_.relaunch) return;
    const std::optional<std::string> installed = options_.installedVersion();
    if (!installed || !versionIsOlder(options_.currentVersion, *installed)) return;
    if (*installed == relaunchAskedFor_) return; // asked once per installed version
    relaunchAskedFor_ = *installed;
    UpdateItem item{*installed, "Quarlo " + *installed, ""};
    auto relaunch = options_.relaunch;
    if (!delegate_->shouldPostponeRelaunch(item, relaunch)) relaunch();
}

void UpdateChecker::check(bool userInitiated) {
    if (!canCheck_) return;
    setCanCheck(false);
    timer_.stop();
    relaunchIfInstalled();
    const std::string feed = delegate_->feedURLString();
    task_.startTask(
        [feed]() -> Async<std::string> {
            auto session = QuarloCore::UrlSession::make();
            QuarloCore::UrlRequest request;
            request.url = feed;
            request.timeout = std::chrono::seconds(30);
            request.maxRedirects = QuarloCore::UrlRequest::outsideRedirects;
            QuarloCore::UrlResponse response = co_await session->send(std::move(request));
            if (response.status != 200)
                throw std::runtime_error("The update feed answered with HTTP " + std::to_string(response.status) + ".");
            co_return response.text();
        },
        [this, userInitiated](Outcome<std::string> outcome) {
            if (outcome.cancelled()) return;
            if (!outcome.succeeded()) return finish(userInitiated, outcome.error, std::nullopt);
            try {
                finish(userInitiated, nullptr, newestUpdate(parseUpdateFeed(*outcome.value), options_.currentVersion));
            } catch (...) {
                finish(userInitiated, std::current_exception(), std::nullopt);
            }
        });
}

std::string UpdateChecker::checkFailureMessage(std::exception_ptr error) {
    // The user reads what happened and what to do; the error's own text, with its codes, goes
    // to the log.
    try {
        std::rethrow_exception(error);
    } catch (const QuarloCore::UrlError& failure) {
        QuarloCore::Log::notice("updates", "The update check failed: " + failure.description());
        return modelText("Quarlo could not reach the update server. Check that this computer is connected to the "
                         "internet, then try again.");
    } catch (const std::exception& failure) {
        QuarloCore::Log::notice("updates", std::string("The update check failed: ") + failure.what());
    } catch (...) {}
    return modelText("The update server did not give Quarlo the list of versions. Try again later.");
}

void UpdateChecker::finish(bool userInitiated, std::exception_ptr error, std::optional<UpdateItem> found) {
    const auto now = std::chrono::duration<double>(options_.now().time_since_epoch()).count();
    options_.defaults->setValue(lastCheckKey, now);
    setCanCheck(true);
    schedule();
    Q_EMIT checkFinished();
    if (error) {
        if (!userInitiated) return;
        userDriver_->showCheckFailed(checkFailureMessage(error));
    } else if (found) {
        userDriver_->showUpdateFound(*found);
    } else if (userInitiated) {
        userDriver_->showNoUpdate(options_.currentVersion);
    }
}

} // namespace Quarlo
