#include "foundation/folder_claim_mark.h"

#include "foundation/open_uploads.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/log.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <unistd.h>

namespace QuarloCore {

namespace {

std::string firstLine(const char* path) {
    std::ifstream file(path);
    std::string line;
    if (file) std::getline(file, line);
    return line;
}

struct ThisProcess {
    std::string computer;
    std::string boot;
    std::int64_t processID = 0;
    std::uint64_t processStart = 0;
};

const ThisProcess& thisProcess() {
    static const ThisProcess process = [] {
        ThisProcess made;
        const std::string machine = firstLine("/etc/machine-id");
        // Without a machine id no mark is ever taken for this computer's own.
        made.computer = machine.empty() ? std::string() : hexEncode(sha256("quarlo computer " + machine)).substr(0, 32);
        made.boot = firstLine("/proc/sys/kernel/random/boot_id");
        made.processID = ::getpid();
        made.processStart = OpenUploadRecord::processStartTime(made.processID).value_or(0);
        return made;
    }();
    return process;
}

// The boots of this computer in which this user's Quarlo made a claim, the latest last. A
// machine cloned from this one shares its machine id, but not the boots it has had since.
std::filesystem::path bootRecord() { return dataDirectory() / FolderClaimMark::bootRecordName; }

std::vector<std::string> recordedBoots(const std::filesystem::path& file) {
    std::vector<std::string> boots;
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return boots;
    try {
        std::istringstream lines(readTextFile(file));
        for (std::string line; std::getline(lines, line) && boots.size() <= FolderClaimMark::keptBoots;)
            if (!line.empty()) boots.push_back(line);
    } catch (const std::exception& failure) {
        Log::error("upload", std::string("cannot read the record of this computer's boots: ") + failure.what());
    }
    return boots;
}

std::mutex bootRecordMutex;

// The record as this process read it, under bootRecordMutex: the boots it lists were all over
// before this process began (but this one), so one read serves the process's life. It is read
// again only for another data folder (a test's) and replaced by what this process writes.
struct KnownBoots {
    std::filesystem::path file;
    std::vector<std::string> boots;
};
std::optional<KnownBoots>& knownBoots() {
    static std::optional<KnownBoots> known;
    return known;
}

const std::vector<std::string>& bootsOfThisComputer() {
    std::optional<KnownBoots>& known = knownBoots();
    const std::filesystem::path file = bootRecord();
    if (!known || known->file != file) known = KnownBoots{file, recordedBoots(file)};
    return known->boots;
}

void recordThisBoot(const std::string& boot) {
    if (boot.empty()) return;
    std::lock_guard lock(bootRecordMutex);
    // Read afresh: another process of this user may have written it since.
    const std::filesystem::path file = bootRecord();
    std::vector<std::string> boots = recordedBoots(file);
    knownBoots() = KnownBoots{file, boots};
    if (std::find(boots.begin(), boots.end(), boot) != boots.end()) return;
    boots.push_back(boot);
    if (boots.size() > FolderClaimMark::keptBoots) boots.erase(boots.begin(), boots.end() - FolderClaimMark::keptBoots);
    std::string text;
    for (const auto& each : boots) text += each + "\n";
    try {
        std::filesystem::create_directories(file.parent_path());
        writeFileAtomically(file, text);
        knownBoots() = KnownBoots{file, std::move(boots)};
    } catch (const std::exception& failure) {
        Log::error("upload", std::string("cannot record this computer's boot: ") + failure.what());
    }
}

bool isToken(std::string_view word) {
    if (word.empty() || word.size() > 64) return false;
    for (const char c : word)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    return true;
}

std::mutex liveMutex;
std::set<std::string>& liveUploads() {
    static std::set<std::string> uploads;
    return uploads;
}

} // namespace

std::string FolderClaimMark::text() const {
    return computer + " " + boot + " " + std::to_string(processID) + " " + std::to_string(processStart) + " " + upload;
}

std::optional<FolderClaimMark> FolderClaimMark::parse(std::string_view text) {
    if (text.size() > 400) return std::nullopt;
    std::istringstream words{std::string(text)};
    FolderClaimMark mark;
    std::string process, start, rest;
    if (!(words >> mark.computer >> mark.boot >> process >> start >> mark.upload) || (words >> rest))
        return std::nullopt;
    if (!isToken(mark.computer) || !isToken(mark.boot) || !isToken(mark.upload)) return std::nullopt;
    if (process.find_first_not_of("0123456789") != std::string::npos ||
        start.find_first_not_of("0123456789") != std::string::npos || process.size() > 18 || start.size() > 19)
        return std::nullopt;
    mark.processID = std::stoll(process);
    mark.processStart = std::stoull(start);
    return mark;
}

std::optional<FolderClaimMark> FolderClaimMark::of(const ObjectInfo& info) {
    const auto found = info.metadata.find(metadataName);
    if (found == info.metadata.end()) return std::nullopt;
    return parse(found->second);
}

ObjectHeaders FolderClaimMark::marking(ObjectHeaders headers) const {
    headers.metadata[metadataName] = text();
    return headers;
}

std::optional<bool> FolderClaimMark::hasEnded() const {
    const ThisProcess& self = thisProcess();
    if (self.computer.empty() || computer != self.computer) return std::nullopt;
    // Another boot of a computer of this id: ended when it was one of this computer's own, not
    // known when it may be a clone's, which runs now.
    if (boot != self.boot) {
        std::lock_guard lock(bootRecordMutex);
        const std::vector<std::string>& boots = bootsOfThisComputer();
        if (std::find(boots.begin(), boots.end(), boot) != boots.end()) return true;
        return std::nullopt;
    }
    if (processID == self.processID && processStart == self.processStart) {
        std::lock_guard lock(liveMutex);
        return !liveUploads().contains(upload);
    }
    return OpenUploadRecord::processStartTime(processID) != std::optional<std::uint64_t>(processStart);
}

LiveFolderClaim::LiveFolderClaim() {
    const ThisProcess& self = thisProcess();
    mark_ = FolderClaimMark{self.computer, self.boot, self.processID, self.processStart, randomUUID()};
    if (!self.computer.empty()) recordThisBoot(self.boot);
    std::lock_guard lock(liveMutex);
    liveUploads().insert(mark_.upload);
}

LiveFolderClaim::~LiveFolderClaim() {
    std::lock_guard lock(liveMutex);
    liveUploads().erase(mark_.upload);
}

} // namespace QuarloCore
