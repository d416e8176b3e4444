// The viewers of a site's private pages, as the Viewers tab shows them: the state of the read,
// the sorted list, the viewers with a change running, a renewed link shown once, and the
// problem of a failed change.
#pragma once

#include "common/model_notice.h"
#include "common/model_task.h"
#include "services/viewer_service.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace Quarlo {

class ViewersModel : public QObject {
    Q_OBJECT

public:
    using Access = std::function<BucketAccess()>;
    using Now = std::function<std::chrono::system_clock::time_point()>;

    using Load = LoadState;

    // A failed change; every problem has a new id, so the same failure twice is shown twice.
    using Problem = ModelProblem;

    // The work of one change, on the core pool; a link it gives is presented.
    using ChangeOperation = std::function<Async<std::optional<ViewerLink>>(BucketAccess)>;

    ViewersModel(std::shared_ptr<ViewerService> service, Now now, Access access, QObject* parent = nullptr);
    ~ViewersModel() override;

    // Observed; each setter notifies only when the value changes. The views clear the presented
    // link and the problem; the workspace may set any of them when the site changes.
    const Load& load() const { return load_; }
    const std::vector<ViewerEntry>& viewers() const { return viewers_; }
    const std::set<std::string>& changing() const { return changing_; }
    const std::optional<ViewerLink>& presentedLink() const { return presentedLink_; }
    const std::optional<Problem>& problem() const { return problem_; }
    std::int64_t readGeneration() const { return readGeneration_; }
    void setLoad(Load load);
    void setViewers(std::vector<ViewerEntry> viewers);
    void setPresentedLink(std::optional<ViewerLink> link);
    void setProblem(std::optional<Problem> problem);
    void setReadGeneration(std::int64_t generation);

    // The clock of the viewer rows.
    std::chrono::system_clock::time_point now() const { return now_(); }

    // Reads the list; only the newest read shows its outcome. `done` runs when this read has
    // ended, whatever its outcome. Returns the read's generation, for `cancelRead`.
    std::int64_t read(std::function<void()> done = {});
    // Cancels a read that is still running, as a view does that goes away: a cancelled current
    // read while loading goes back to not loaded.
    void cancelRead(std::int64_t generation);
    // Invites a viewer; after the list has been read again, `done` gets the new link, or the
    // failure of the access or the service, which changes nothing here.
    void invite(std::string name, std::function<void(QuarloCore::Outcome<ViewerLink>)> done);
    // "Quarlo Could Not Make a New Link": a new link for the viewer, presented once.
    void renewLink(const ViewerEntry& viewer);
    // "Quarlo Could Not Remove the Viewer".
    void remove(const ViewerEntry& viewer);
    // One change of a viewer, at most one per viewer at a time: a failure becomes a problem with
    // `failureTitle`; the list is read again after it, except after a cancellation.
    void performChange(const ViewerEntry& viewer, std::string failureTitle, ChangeOperation operation);
    // Forgets what was read; reads and changes that still run show nothing of it.
    void reset();

    // The display order: names in the order of the file browser (case ignored, runs of digits by
    // value), then the earlier added (none first), then the id.
    static void sortForDisplay(std::vector<ViewerEntry>& viewers);

Q_SIGNALS:
    void loadChanged();
    void viewersChanged();
    void changingChanged();
    void presentedLinkChanged();
    void problemChanged();
    void readGenerationChanged();

private:
    struct Read {
        ModelTask task;
        std::function<void()> done;
    };
    void readEnded(std::int64_t generation, QuarloCore::Outcome<std::vector<ViewerEntry>> outcome);
    void finishRead(std::int64_t generation);
    void changeEnded(const std::string& id, const std::string& failureTitle,
                     QuarloCore::Outcome<std::optional<ViewerLink>> outcome);
    void setChanging(const std::string& id, bool isChanging);

    Load load_;
    std::vector<ViewerEntry> viewers_;
    std::set<std::string> changing_;
    std::optional<ViewerLink> presentedLink_;
    std::optional<Problem> problem_;
    const std::shared_ptr<ViewerService> service_;
    const Access access_;
    const Now now_;
    std::int64_t readGeneration_ = 0;
    std::map<std::int64_t, Read> reads_;
    std::list<ModelTask> tasks_; // invitations and changes
};

} // namespace Quarlo
