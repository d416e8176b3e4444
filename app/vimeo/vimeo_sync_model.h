// The model of one site's Vimeo sync window: it reads the Vimeo account into an import plan,
// keeps the user's selection for that account, matches a folder of local files, reads text
// tracks in the background, keeps the Vimeo token, and runs the import.
#pragma once

#include "common/main_thread_relay.h"
#include "common/model_task.h"
#include "services/batch_host.h"
#include "services/batch_run_service.h"
#include "services/vimeo_selection.h"
#include "services/vimeo_stores.h"
#include "services/vimeo_sync_service.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace Quarlo {

struct VimeoRunState {
    VimeoPlan plan;
    std::optional<VimeoRunProgress> progress; // none until the first report
    bool isStopping = false;
    bool operator==(const VimeoRunState&) const = default;
};

struct VimeoEndState {
    enum class Ending { completed, stopped };
    VimeoPlan plan;
    Ending ending = Ending::completed;
    VimeoRunProgress progress;
    bool operator==(const VimeoEndState&) const = default;
};

struct VimeoProblem {
    std::string title;
    std::string message;
    bool operator==(const VimeoProblem&) const = default;
};

struct VimeoFolderStatus {
    struct NotChosen {
        bool operator==(const NotChosen&) const = default;
    };
    struct Reading {
        bool operator==(const Reading&) const = default;
    };
    struct Read {
        bool operator==(const Read&) const = default;
    };
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    std::variant<NotChosen, Reading, Read, Failed> value;
    bool operator==(const VimeoFolderStatus&) const = default;

    static VimeoFolderStatus notChosen() { return {NotChosen{}}; }
    static VimeoFolderStatus reading() { return {Reading{}}; }
    static VimeoFolderStatus read() { return {Read{}}; }
    static VimeoFolderStatus failed(std::string message) { return {Failed{std::move(message)}}; }
};

struct VimeoSubtitleReadStatus {
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Reading {
        bool operator==(const Reading&) const = default;
    };
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    std::variant<Idle, Reading, Failed> value;
    bool operator==(const VimeoSubtitleReadStatus&) const = default;

    static VimeoSubtitleReadStatus idle() { return {Idle{}}; }
    static VimeoSubtitleReadStatus reading() { return {Reading{}}; }
    static VimeoSubtitleReadStatus failed(std::string message) { return {Failed{std::move(message)}}; }
};

class VimeoSyncModel : public QObject {
    Q_OBJECT

public:
    // Callbacks into the site's workspace, called on the main thread.
    using Host = BatchHost;

    class Phase {
    public:
        struct NeedsToken {
            bool operator==(const NeedsToken&) const = default;
        };
        struct Planning {
            bool operator==(const Planning&) const = default;
        };
        using Value = std::variant<NeedsToken, Planning, VimeoPlan, VimeoRunState, VimeoEndState, VimeoProblem>;

        Phase() : value_(NeedsToken{}) {}
        static Phase needsToken() { return Phase(NeedsToken{}); }
        static Phase planning() { return Phase(Planning{}); }
        static Phase planned(VimeoPlan plan) { return Phase(std::move(plan)); }
        static Phase running(VimeoRunState state) { return Phase(std::move(state)); }
        static Phase ended(VimeoEndState state) { return Phase(std::move(state)); }
        static Phase failed(VimeoProblem problem) { return Phase(std::move(problem)); }

        const Value& value() const { return value_; }
        template <class T>
        const T* as() const {
            return std::get_if<T>(&value_);
        }
        template <class T>
        bool is() const {
            return std::holds_alternative<T>(value_);
        }
        bool isRunning() const { return is<VimeoRunState>(); }
        // The plan of `planned`, or the plan of a run or of its end.
        const VimeoPlan* plan() const;
        bool operator==(const Phase&) const = default;

    private:
        friend class VimeoSyncModel; // takes a long plan out of its phase rather than copying it
        explicit Phase(Value value) : value_(std::move(value)) {}
        Value value_;
    };

    enum class VideoSource { vimeo, knownVideos };

    // The first phase is `planning` when the token store gives a token, else `needsToken`.
    VimeoSyncModel(std::shared_ptr<VimeoSyncService> service, std::shared_ptr<VimeoTokenStore> tokens,
                   std::shared_ptr<VimeoSelectionStore> selections, VimeoSelection selection, Host host,
                   QObject* parent = nullptr);
    ~VimeoSyncModel() override;

    const Phase& phase() const { return phase_; }
    // Counts the phases stored: while it stays, the plan of the phase is where it was and as it
    // was, so that a view may keep pointers into its entries.
    std::uint64_t phaseVersion() const { return phaseVersion_; }
    // The callbacks the model was made with.
    const Host& host() const { return host_; }
    // Stores the phase; an equal one is not announced. The workspace stores a changed plan back
    // into `planned` through it.
    void setPhase(Phase phase);
    const VimeoSelection& selection() const { return selection_; }
    const VimeoFolderStatus& folderStatus() const { return folderStatus_; }
    const std::optional<VimeoReadProgress>& readProgress() const { return readProgress_; }
    const VimeoSubtitleReadStatus& subtitleReadStatus() const { return subtitleReadStatus_; }
    const std::optional<std::string>& tokenFailure() const { return tokenFailure_; }
    VideoSource retrySource() const { return retrySource_; }

    // The plan of the phase, or none.
    std::optional<VimeoPlan> plan() const;
    // In `planned`, the entries that a start would import; otherwise none.
    std::vector<VimeoPlanEntry> chosenEntries() const;
    // Why a sync cannot start now: a publish, a bulk upload or another computer's run.
    std::optional<std::string> startRefusal() const;

    // When the window is shown: the re-import mode back to skip (unless a run is under way),
    // then a read in `planning` or `failed`, or a text-track read in `planned`.
    void load();
    // Stores the trimmed token and reads the plan from Vimeo; blank text does nothing.
    void saveToken(const std::string& text);
    // Stops all work, deletes the token and forgets the plan.
    void forgetToken();
    void read(VideoSource source);
    void readSubtitles();

    // Edits of the selection, in `planned` only; each but the re-import mode is saved.
    void chooseFolder(std::optional<std::filesystem::path> folder);
    void chooseFile(std::optional<std::filesystem::path> file, const std::string& entryID);
    // Stores an override only when it differs from the visibility that Vimeo's privacy gives.
    void setVisibility(Visibility visibility, const VimeoPlanEntry& entry);
    void setReimport(ReimportMode mode);
    void setIncludesAutoGeneratedSubtitles(bool includes);
    void setChosen(bool chosen, const std::vector<VimeoPlanEntry>& entries);
    void restoreDefaultChoices(const std::vector<VimeoPlanEntry>& entries);

    // Starts the import of the chosen entries, unless there are none, a refusal applies or the
    // folder is being matched.
    void start();
    // Asks a run to stop; its end arrives as any other.
    void stop();

Q_SIGNALS:
    void phaseChanged();
    void selectionChanged();
    void folderStatusChanged();
    void readProgressChanged();
    void subtitleReadStatusChanged();
    void tokenFailureChanged();

private:
    struct Run;

    // The request of a read or a run, built now: none without a stored token; throws what the
    // host's access throws.
    std::optional<VimeoPlanRequest> currentRequest() const;
    // Runs `step` on the token store: on the core pool, one after another, for a store that may
    // wait (the keychain); `then` gets its failure (or none) on the main thread.
    void onTokenStore(std::function<void(VimeoTokenStore&)> step, std::function<void(std::exception_ptr)> then);
    void tokenRead(std::optional<std::string> token);
    void setSelection(VimeoSelection selection);
    void setFolderStatus(VimeoFolderStatus status);
    void setReadProgress(std::optional<VimeoReadProgress> progress);
    void setSubtitleReadStatus(VimeoSubtitleReadStatus status);
    void setTokenFailure(std::optional<std::string> failure);
    void saveSelection();
    // Applies `edit` to the selection in `planned`, then saves it.
    template <class Edit>
    void editSelection(Edit edit, bool save = true);

    // Takes the value of the phase out of it, to be changed and put back with replacePhase:
    // a plan of thousands of entries is neither copied nor compared.
    template <class T>
    T takePhase() {
        ++phaseVersion_;
        return std::move(std::get<T>(phase_.value_));
    }
    // Stores the phase and announces it, without comparing it with the one it replaces.
    void replacePhase(Phase phase);

    void startReadRelay();
    void stopReadRelay();
    void stopSubtitleRead();
    void planRead(VimeoPlan plan);
    // Matches the selection's folder for `plan`, then calls `done` with the matches.
    void matchFolder(const VimeoPlan& plan, std::function<void(std::map<std::string, VimeoFileMatch>)> done);
    void failRead(const std::string& message);

    // What a report changes against the one before it, read before any callback may change the
    // phase, so that the report before it is read in place rather than copied.
    struct RunChanges;
    static RunChanges runChanges(const VimeoRunProgress& progress, const std::optional<VimeoRunProgress>& previous);
    void applyRunChanges(RunChanges changes, const std::string& accountID);
    void takeRunProgress(VimeoRunProgress progress);
    void finishRun(const std::shared_ptr<Run>& run, QuarloCore::Outcome<VimeoRunProgress> outcome);

    std::shared_ptr<VimeoSyncService> service_;
    std::shared_ptr<VimeoTokenStore> tokens_;
    std::shared_ptr<VimeoSelectionStore> selections_;
    Host host_;

    Phase phase_;
    std::uint64_t phaseVersion_ = 0;
    VimeoSelection selection_;
    VimeoFolderStatus folderStatus_ = VimeoFolderStatus::notChosen();
    std::optional<VimeoReadProgress> readProgress_;
    VimeoSubtitleReadStatus subtitleReadStatus_ = VimeoSubtitleReadStatus::idle();
    std::optional<std::string> tokenFailure_;
    VideoSource retrySource_ = VideoSource::knownVideos;

    // The stored token as last read or written; not known until a store that may wait answers.
    std::optional<std::string> token_;
    bool tokenKnown_ = false;
    // Why the store could not be read, until a token is stored or forgotten.
    std::optional<std::string> tokenReadFailure_;
    // A read asked for before the token was known.
    std::optional<VideoSource> readAfterToken_;
    boost::asio::any_io_executor tokenStrand_ = QuarloCore::newStrand();
    ModelTask tokenTask_;
    ModelTask activity_; // a plan read or a folder match
    std::unique_ptr<MainThreadRelay<VimeoReadProgress>> readRelay_;
    ModelTask subtitleRead_;
    std::unique_ptr<MainThreadRelay<std::map<std::string, VimeoSubtitles>>> subtitleRelay_;
    std::shared_ptr<Run> run_; // the import run, kept after a stop until it ends
};

} // namespace Quarlo
