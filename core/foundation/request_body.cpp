#include "foundation/request_body.h"

#include "platform/buffer_pool.h"
#include "platform/file_descriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace QuarloCore {

namespace {

constexpr const char* shorterThanPlanned = "The file is shorter than planned.";

[[noreturn]] void throwFileError(const char* what, const std::filesystem::path& file, int error) {
    throw std::filesystem::filesystem_error(what, file, std::error_code(error, std::system_category()));
}

// A file opened for reading at an offset.
class OpenFile {
public:
    OpenFile(const std::filesystem::path& file, std::uint64_t offset)
        : path_(file), descriptor_(FileDescriptor::open(file, O_RDONLY | O_CLOEXEC)) {
        if (!descriptor_) throwFileError("cannot open the file", file, errno);
        if (::lseek(descriptor_.get(), static_cast<off_t>(offset), SEEK_SET) < 0)
            throwFileError("cannot seek in the file", file, errno);
    }

    // Fills the start of `buffer`, maybe not all of it, and gives the byte count; none left
    // is FileReadError.
    std::size_t readInto(std::span<std::uint8_t> buffer) {
        ssize_t got;
        do got = ::read(descriptor_.get(), buffer.data(), buffer.size());
        while (got < 0 && errno == EINTR);
        if (got < 0) throwFileError("cannot read the file", path_, errno);
        if (got == 0) throw FileReadError(path_, shorterThanPlanned);
        return static_cast<std::size_t>(got);
    }

private:
    std::filesystem::path path_;
    FileDescriptor descriptor_;
};

// The buffers that file ranges are read into, a piece at a time: the sends of eight parts and
// the digests of the next ones. Never destroyed: a send may still end after main returns.
BufferPool& pieceBuffers() {
    static auto* pool = new BufferPool(static_cast<std::size_t>(RequestBody::pieceSize), 16);
    return *pool;
}

// The bytes of a range in chunks of at most pieceSize: from the bytes read before when there
// are some, else from the file. A chunk stays valid until the next. The file is read into one
// buffer of the pool for the whole range.
class RangeChunks {
public:
    RangeChunks(const RequestBody::FileRange& range, std::shared_ptr<const std::uint8_t[]> held)
        : held_(std::move(held)) {
        if (held_) return;
        file_.emplace(range.file, range.lower);
        buffer_.emplace(pieceBuffers().take());
    }

    std::span<const std::uint8_t> next(std::uint64_t remaining) {
        const std::uint64_t count = std::min(remaining, RequestBody::pieceSize);
        if (!held_) {
            const auto buffer = buffer_->span().first(static_cast<std::size_t>(count));
            return buffer.first(file_->readInto(buffer));
        }
        const std::span<const std::uint8_t> chunk(held_.get() + offset_, static_cast<std::size_t>(count));
        offset_ += chunk.size();
        return chunk;
    }

private:
    std::shared_ptr<const std::uint8_t[]> held_;
    std::size_t offset_ = 0;
    std::optional<OpenFile> file_;
    std::optional<BufferPool::Buffer> buffer_;
};

// Writes the range to the connection chunk by chunk, each after the limiter and onSend. The
// parameters are copies: they live in the coroutine as long as it runs.
Async<void> streamFile(BodyWriter& writer, RequestBody::FileRange range, std::shared_ptr<const std::uint8_t[]> held,
                       std::shared_ptr<RateLimiter> limiter, std::function<void(std::uint64_t)> onSend) {
    RangeChunks chunks(range, std::move(held));
    std::uint64_t remaining = range.upper - range.lower;
    try {
        while (remaining > 0) {
            co_await checkCancellation();
            const std::span<const std::uint8_t> chunk = chunks.next(remaining);
            if (limiter) co_await limiter->acquire(chunk.size());
            if (onSend) onSend(chunk.size());
            co_await writer.write(chunk);
            remaining -= chunk.size();
        }
    } catch (const BodyReaderClosed&) {
        // The connection no longer wants the body: its answer or error decides.
    }
}

} // namespace

FileReadError::FileReadError(std::filesystem::path path, std::string failureReason)
    : path_(std::move(path)), failureReason_(std::move(failureReason)),
      text_("The file “" + path_.string() + "” cannot be read. " + failureReason_) {}

std::uint64_t RequestBody::length() const {
    if (const auto* data = std::get_if<Bytes>(&content)) return data->size();
    const auto& range = std::get<FileRange>(content);
    return range.upper - range.lower;
}

RequestBody::RequestBody(std::filesystem::path file, std::uint64_t lower, std::uint64_t upper,
                         std::shared_ptr<RateLimiter> limiter, std::function<void(std::uint64_t)> onSend)
    : content(FileRange{std::move(file), lower, upper}), limiter(std::move(limiter)), onSend(std::move(onSend)) {
    if (upper < lower) throw std::invalid_argument("a byte range ends before it begins");
}

Async<void> RequestBody::forEachFileChunk(const FileRange& range,
                                          std::function<void(std::span<const std::uint8_t>)> chunk) {
    RangeChunks chunks(range, nullptr);
    std::uint64_t remaining = range.upper - range.lower;
    while (remaining > 0) {
        co_await checkCancellation();
        const std::span<const std::uint8_t> bytes = chunks.next(remaining);
        chunk(bytes);
        remaining -= bytes.size();
    }
}

Async<Md5Digest> RequestBody::md5Digest() {
    if (const auto* data = std::get_if<Bytes>(&content)) co_return md5(*data);
    const FileRange& range = std::get<FileRange>(content);
    Md5 digest;
    if (range.upper - range.lower > maxHeldBytes) {
        co_await forEachFileChunk(range, [&](std::span<const std::uint8_t> bytes) { digest.update(bytes); });
        co_return digest.finish();
    }
    // Read once into the bytes that the sends write, each piece digested while it is fresh in
    // the processor's cache.
    OpenFile file(range.file, range.lower);
    const auto size = static_cast<std::size_t>(range.upper - range.lower);
    // Left unset: every byte is read over.
    std::shared_ptr<std::uint8_t[]> bytes(new std::uint8_t[size]);
    std::size_t filled = 0;
    while (filled < size) {
        co_await checkCancellation();
        const std::size_t piece = std::min<std::size_t>(size - filled, pieceSize);
        const std::size_t got = file.readInto({bytes.get() + filled, piece});
        digest.update(std::span<const std::uint8_t>(bytes.get() + filled, got));
        filled += got;
    }
    held_ = std::move(bytes);
    co_return digest.finish();
}

Async<UrlResponse> RequestBody::send(UrlRequest request, UrlSession& session) const {
    co_await checkCancellation();
    UrlResponse response;
    std::exception_ptr failure;
    try {
        const auto* range = std::get_if<FileRange>(&content);
        if (!range || range->lower == range->upper) {
            request.body = range ? Bytes{} : std::get<Bytes>(content);
            response = co_await session.send(std::move(request));
        } else {
            BodyProducer producer = [range = *range, held = held_, limiter = limiter,
                                     onSend = onSend](BodyWriter& writer) {
                return streamFile(writer, range, held, limiter, onSend);
            };
            response = co_await session.send(std::move(request), length(), std::move(producer));
        }
    } catch (const UrlError& error) {
        // A time-out or a lost connection still tells what carried the request.
        if (onTransport && error.facts()) onTransport(RequestTransport::fromConnectionFacts(*error.facts()));
        failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
    if (onTransport) onTransport(RequestTransport::fromConnectionFacts(response.facts));
    co_return response;
}

} // namespace QuarloCore
