#include "simulation/sample_library.h"

#include "simulation/placeholder_poster.h"

#include <chrono>
#include <cstdio>

namespace Quarlo {

namespace {

using Folder = FakeLibraryService::Folder;
using Clock = std::chrono::system_clock;

struct Sample {
    const char* folder;
    const char* title;
    Visibility visibility;
    std::optional<const char*> reference;
    std::optional<VideoSize> size;
    std::optional<double> duration;
    bool hasPoster;
    bool isComplete;
};

VideoRecord record(const std::string& title, Visibility visibility, std::optional<std::string> reference,
                   std::optional<VideoSize> size, std::optional<double> duration, std::optional<PosterInfo> poster,
                   Clock::time_point created) {
    VideoRecord made{VideoDetails::make(title, reference, std::nullopt, visibility),
                     std::move(poster),
                     duration,
                     created,
                     created,
                     size,
                     VideoAudio{VideoAudio::Track{AudioLoudness::web}}};
    return made;
}

// A dozen pictures, made once and shared, so that a large library costs little to make.
const Bytes& posterJPEG(int index) {
    static const std::vector<Bytes> pictures = [] {
        std::vector<Bytes> made;
        for (int hue = 0; hue < 12; ++hue) made.push_back(placeholderPosterJPEG(hue / 12.0));
        return made;
    }();
    return pictures[static_cast<std::size_t>(index * 5) % pictures.size()];
}

} // namespace

std::map<std::string, Folder> sampleLibraryFolders(int count) {
    static const Sample named[] = {
        {"harbour-walk", "Harbour Walk at Dawn", Visibility::public_, "ref-7", VideoSize{1920, 1080}, 187, true, true},
        {"morning-market-x7k2", "Morning Market Tour", Visibility::unlisted, std::nullopt, VideoSize{1280, 720}, 45,
         true, true},
        {"cafe-opening", "Café Opening Night", Visibility::public_, "ref-12", VideoSize{3840, 2160}, 3700, true, true},
        {"harbourmaster-interview",
         "An Interview with the Harbourmaster about Tides, Ferries and the Long Winter of the Old Port",
         Visibility::public_, std::nullopt, VideoSize{1920, 800}, 612, true, true},
        {"rooftop-concert", "Rooftop Concert", Visibility::public_, std::nullopt, VideoSize{854, 480}, 59.6, false,
         true},
        {"half-published", "Lighthouse Timelapse", Visibility::public_, std::nullopt, VideoSize{1920, 1080}, 30, true,
         false},
    };
    std::map<std::string, Folder> folders;
    const auto start = Clock::time_point(std::chrono::seconds(1'735'000'000));
    int index = 0;
    const auto add = [&](const Sample& sample) {
        Folder folder;
        folder.name = sample.folder;
        std::optional<PosterInfo> poster;
        if (sample.hasPoster) {
            poster = PosterInfo{"poster-1.jpg", 640, 360};
            folder.posterFiles["poster-1.jpg"] = posterJPEG(index);
        }
        folder.metadataFile = LibraryEntry::MetadataFile::valid(
            record(sample.title, sample.visibility,
                   sample.reference ? std::optional<std::string>(*sample.reference) : std::nullopt, sample.size,
                   sample.duration, poster, start + std::chrono::hours(36 * index)));
        folder.isComplete = sample.isComplete;
        folders.emplace(folder.name, std::move(folder));
        ++index;
    };
    for (const auto& sample : named) add(sample);
    Folder first;
    first.name = "first-upload-2019";
    first.isComplete = true;
    folders.emplace(first.name, first);
    Folder unreadable;
    unreadable.name = "broken-details";
    unreadable.isComplete = true;
    unreadable.metadataFile =
        LibraryEntry::MetadataFile::unreadable("The data couldn’t be read because it isn’t in the correct format.");
    folders.emplace(unreadable.name, unreadable);
    for (int number = static_cast<int>(folders.size()) + 1; static_cast<int>(folders.size()) < count; ++number) {
        char folder[32];
        char title[48];
        std::snprintf(folder, sizeof folder, "clip-%05d", number);
        std::snprintf(title, sizeof title, "Street Scene %d", number);
        add(Sample{folder, title, number % 5 == 0 ? Visibility::unlisted : Visibility::public_, std::nullopt,
                   VideoSize{1920, 1080}, 20.0 + number % 300, true, true});
    }
    return folders;
}

} // namespace Quarlo
