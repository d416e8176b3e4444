#include "library/library_export.h"

#include "batch/delimited_text.h"
#include "common/main_thread_relay.h"
#include "common/text.h"
#include "foundation/error_description.h"
#include "library/library_model.h"

#include <QCoreApplication>

namespace Quarlo {

QuarloCore::Bytes libraryExportFile(const std::vector<LibraryEntry>& entries, const SiteSettings& site) {
    QuarloCore::DelimitedText text;
    text.rows.push_back(LibraryEntry::exportHeader());
    auto rows = LibraryEntry::exportRows(entries, site);
    text.rows.insert(text.rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    text.format = {QuarloCore::DelimitedTextDelimiter::comma, QuarloCore::DelimitedTextLineEnding::crlf,
                   QuarloCore::DelimitedTextEncoding::utf8WithBOM, true};
    return text.data();
}

// --- The export's run on the library model ---

void LibraryModel::beginExport() {
    if (canExport()) setExport(Export::choosingFile());
}

void LibraryModel::cancelExport() { setExport(std::nullopt); }

void LibraryModel::exportFileChosen(std::optional<std::filesystem::path> file) {
    if (!export_ || !std::holds_alternative<Export::ChoosingFile>(export_->value)) return;
    if (file)
        setExport(Export::reading(std::move(*file)));
    else
        setExport(std::nullopt);
}

void LibraryModel::dismissCompletedExport() {
    if (export_ == Export::complete()) setExport(std::nullopt);
}

bool LibraryModel::isCurrentExport(const std::filesystem::path& to, const ExportRun& run) const {
    return !run.isCancelled() && export_ == Export::reading(to) && exportRun_.lock().get() == &run;
}

std::shared_ptr<LibraryModel::ExportRun> LibraryModel::runExport(std::function<void()> done) {
    auto run = std::make_shared<ExportRun>();
    const auto* reading = export_ ? std::get_if<Export::Reading>(&export_->value) : nullptr;
    if (!reading) {
        if (done) done();
        return run;
    }
    const std::filesystem::path to = reading->to;
    // A cancelled run reads on until its read ends, maybe while the next export reads: what it
    // reports then, and its end, are not the progress of that export.
    exportRun_ = run;
    const auto isNewest = [this, run] { return exportRun_.lock() == run; };
    setExportProgress(LibraryReadProgress::listing(0));
    using Relay = MainThreadRelay<LibraryReadProgress>;
    auto relay = std::make_shared<Relay>(Relay::Keep::newest, [this, isNewest](LibraryReadProgress value) {
        if (isNewest()) setExportProgress(std::move(value));
    });
    auto end = [this, relay, isNewest, done = std::move(done)] {
        relay->stop();
        if (isNewest()) setExportProgress(std::nullopt);
        if (done) done();
    };
    auto fail = [this, to, run](std::exception_ptr error) {
        if (!isCurrentExport(to, *run)) return;
        setExport(std::nullopt);
        showProblem(modelText("Cannot Export the Videos"), QuarloCore::errorDescription(error));
    };
    std::optional<BucketAccess> access;
    try {
        access = access_();
    } catch (...) {
        fail(std::current_exception());
        end();
        return run;
    }
    runCore<std::vector<LibraryEntry>>(
        service_->readLibrary(*access, relay->sender()),
        [this, to, run, site = access->site, fail = std::move(fail),
         end = std::move(end)](Outcome<std::vector<LibraryEntry>> outcome) mutable {
            // From the check on, nothing suspends: no other change of the export comes between.
            if (!outcome.succeeded()) {
                fail(outcome.error);
            } else if (isCurrentExport(to, *run)) {
                // The file of a big library takes a while to format and to write: not here.
                runCoreTask(
                    [to, run, site, entries = std::move(*outcome.value)]() -> Async<bool> {
                        if (run->isCancelled()) co_return false;
                        QuarloCore::writeFileAtomically(to, libraryExportFile(entries, site));
                        co_return true;
                    },
                    [this, to, run, fail = std::move(fail), end = std::move(end)](Outcome<bool> written) mutable {
                        if (!written.succeeded())
                            fail(written.error);
                        else if (*written.value && isCurrentExport(to, *run))
                            setExport(Export::complete());
                        end();
                    });
                return;
            }
            end();
        });
    return run;
}

} // namespace Quarlo
