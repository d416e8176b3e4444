// The look of a site's pages as the Site Settings window edits it: the page settings as last
// read or saved, the draft beside them in two halves that are saved and reverted on their own,
// and the template, font, stylesheet and "Visit Site" operations on that draft.
#pragma once

#include "common/model_notice.h"
#include "common/model_task.h"
#include "services/library_values.h"
#include "services/page_service.h"

#include <QObject>

#include <boost/url/url.hpp>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace Quarlo {

// Main thread only. No operation throws to its caller: a failed read shows in `load`, any
// other failure becomes a new `problem`; a cancelled operation reports nothing. Work that runs
// while a newer read, a revert or a reset happens is dropped through the two counters, not
// cancelled; destroying the model cancels whatever still runs.
class PageModel : public QObject {
    Q_OBJECT

public:
    using Load = LoadState;

    enum class FontRead { googleFonts, fontFiles, stylesheets };

    using Problem = ModelProblem;

    // Gives the site's bucket access, asked anew by every operation that touches the bucket;
    // throws (SettingsError) when there is none.
    using Access = std::function<BucketAccess()>;
    using UploadTuningSource = std::function<UploadTuning()>;
    // Called on the main thread; the operation it returns may run on any thread. None when
    // this Mac knows no videos of the site.
    using KnownVideos = std::function<Async<std::optional<std::vector<LibraryEntry>>>(BucketAccess)>;
    using Now = std::function<std::chrono::system_clock::time_point()>;

    PageModel(std::shared_ptr<PageService> service, Access access, UploadTuningSource uploadTuning,
              KnownVideos knownVideos, Now now, QObject* parent = nullptr);
    ~PageModel() override;

    // The draft of a model that has read nothing: template `automatic`, no fonts, the player's
    // defaults.
    static PageDraft emptyDraft();

    // The field `load`: the state of the read (the operation `load` has the name).
    const Load& loadState() const { return load_; }
    const std::optional<PageSettings>& saved() const { return saved_; }
    const PageDraft& draft() const { return draft_; }
    const std::optional<FontRead>& fontRead() const { return fontRead_; }
    const std::optional<PageDraft::Part>& saving() const { return saving_; }
    bool isPreparingExport() const { return isPreparingExport_; }
    bool isFindingPage() const { return isFindingPage_; }
    const std::optional<TemplateCandidate>& importReview() const { return importReview_; }
    const std::optional<TemplateExport>& pendingExport() const { return pendingExport_; }
    const std::optional<Problem>& problem() const { return problem_; }
    int readGeneration() const { return readGeneration_; }
    int draftGeneration() const { return draftGeneration_; }

    // The panes edit the draft directly.
    void setDraft(PageDraft draft);
    // The alert of the problem was dismissed.
    void clearProblem();
    // The review sheet was closed.
    void clearImportReview();

    // Reads the page settings; `done` (optional) is called when the read has ended.
    void load(std::function<void()> done = {});
    // The read of a form that shows the settings: it replaces the form's earlier read, and the
    // form cancels it when it goes away (a first read then returns to `notLoaded`). Reads
    // started with load() run to their end.
    void loadForView();
    void cancelViewLoad();
    // False for both halves until the first read succeeded.
    bool hasChanges(PageDraft::Part part) const;
    // Saves one half, unless it has no changes, a save runs, or (design) a font read runs.
    void save(PageDraft::Part part, std::function<void()> done = {});
    void revert(PageDraft::Part part);
    // Forgets what was read; work still running drops its result.
    void reset();
    bool canResetPlayer() const;
    // Drafts a player file rewritten from defaults; it reaches the bucket with the next save.
    void resetPlayer();

    // Templates.
    // The drafted template file (without a date), else the saved custom template.
    std::optional<CustomTemplateInfo> customTemplate() const;
    bool hasCustomTemplate() const { return customTemplate().has_value(); }
    void chooseTemplate(PageTemplateChoice choice);
    // Reads the chosen file here, on the main thread; a file with the wrong placeholders waits
    // in `importReview`.
    void importTemplate(const std::filesystem::path& file);
    // Takes the reviewed file unless it misses a placeholder.
    void acceptImportReview();
    // Prepares `pendingExport`; `done` (optional) is called when that has ended.
    void exportTemplate(PageTemplateChoice choice, std::function<void()> done = {});
    std::string exportFileName(PageTemplateChoice choice) const;
    // The outcome of the save panel: no error when the file was written; a CancellationError
    // when the user cancelled it.
    void finishExport(const std::exception_ptr& error);

    // Fonts and stylesheets. `done` gets whether the font or the stylesheets went into the draft.
    void prepareFont(PageFontSource source, FontRead kind, std::string problemTitle,
                     std::function<void(bool)> done = {});
    void removeHostedFont();
    void setFontNames(std::optional<std::string> text, std::optional<std::string> headings,
                      std::optional<std::string> tooltips);
    void addStylesheet(std::string text, std::function<void(bool)> done = {});
    void removeStylesheet(const std::string& url);

    // The page of the newest complete video, else the site's root, with "quarlo-visit" set to
    // the time in milliseconds; none while another lookup runs or after a failure.
    void findPageToVisit(std::function<void(std::optional<boost::urls::url>)> done);

Q_SIGNALS:
    void loadChanged();
    void savedChanged();
    void draftChanged();
    void fontReadChanged();
    void savingChanged();
    void isPreparingExportChanged();
    void isFindingPageChanged();
    void importReviewChanged();
    void pendingExportChanged();
    void problemChanged();

private:
    // Runs `op` in a task of its own; `onOutcome` gets its outcome on the main thread unless
    // the model is gone.
    // `owner` (the service when none is given) lives as long as the task runs.
    template <class T>
    void run(Async<T> op, std::function<void(Outcome<T>)> onOutcome, std::shared_ptr<const void> owner = nullptr);
    template <class T>
    static Async<T> keepingAlive(std::shared_ptr<const void> owner, Async<T> op);

    // Starts a read in `task`, or in a task of its own when none is given.
    void startRead(ModelTask* task, std::function<void()> done);
    // The bucket access, or none with the failure.
    std::optional<BucketAccess> askAccess(std::exception_ptr& failure) const;
    void setLoad(Load load);
    void setSaved(std::optional<PageSettings> saved);
    void setFontRead(std::optional<FontRead> fontRead);
    void setSaving(std::optional<PageDraft::Part> saving);
    void setPreparingExport(bool preparing);
    void setFindingPage(bool finding);
    void setImportReview(std::optional<TemplateCandidate> review);
    void setPendingExport(std::optional<TemplateExport> pending);
    void report(std::string title, const std::exception_ptr& error);
    void report(std::string title, std::string message);

    void savePlayerOptions(PlayerOptions read, PlayerOptions options, BucketAccess access,
                           std::function<void()> finish);
    void endSave(const std::exception_ptr& error, const std::function<void()>& done);
    // The common steps of preparing a font and reading stylesheets.
    template <class T>
    void readForDraft(Async<T> op, FontRead kind, std::string problemTitle, std::function<void(PageDraft&, T)> apply,
                      std::function<void(bool)> done);
    void endPageLookup(std::optional<boost::urls::url> page, const BucketAccess& access,
                       const std::function<void(std::optional<boost::urls::url>)>& done);
    void failPageLookup(const std::exception_ptr& error,
                        const std::function<void(std::optional<boost::urls::url>)>& done);

    const std::shared_ptr<PageService> service_;
    const Access access_;
    const UploadTuningSource uploadTuning_;
    const std::shared_ptr<const KnownVideos> knownVideos_;
    const Now now_;

    Load load_;
    std::optional<PageSettings> saved_;
    PageDraft draft_;
    std::optional<FontRead> fontRead_;
    std::optional<PageDraft::Part> saving_;
    bool isPreparingExport_ = false;
    bool isFindingPage_ = false;
    std::optional<TemplateCandidate> importReview_;
    std::optional<TemplateExport> pendingExport_;
    std::optional<Problem> problem_;
    int readGeneration_ = 0;
    int draftGeneration_ = 0;

    std::list<ModelTask> tasks_;
    ModelTask viewLoad_;
};

template <class T>
Async<T> PageModel::keepingAlive(std::shared_ptr<const void>, Async<T> op) {
    if constexpr (std::is_void_v<T>)
        co_await std::move(op);
    else
        co_return co_await std::move(op);
}

template <class T>
void PageModel::run(Async<T> op, std::function<void(Outcome<T>)> onOutcome, std::shared_ptr<const void> owner) {
    auto slot = tasks_.emplace(tasks_.end());
    if (!owner) owner = service_;
    // A task may still run for a moment after the model is gone and cancelled it.
    slot->start<T>(keepingAlive<T>(std::move(owner), std::move(op)),
                   [this, slot, onOutcome = std::move(onOutcome)](Outcome<T> outcome) {
                       // The slot delivers only while it exists, so the model is still here.
                       tasks_.erase(slot);
                       onOutcome(std::move(outcome));
                   });
}

} // namespace Quarlo
