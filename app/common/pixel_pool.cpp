#include "common/pixel_pool.h"

#include <QColorSpace>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace Quarlo {

namespace {

// The start of each buffer: its length, and while it is free the next free buffer of its size.
struct alignas(64) Header {
    std::size_t length = 0;
    Header* next = nullptr;
};

// Pictures larger than this are rare (a whole poster shown at full size) and not kept.
constexpr std::size_t largestPooledBytes = std::size_t{16} << 20;

std::size_t pageBytes() {
    static const auto bytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return bytes;
}

// `bytes` rounded up to whole pages, and the pages to eight steps per doubling.
std::size_t bufferLength(std::size_t bytes) {
    const std::size_t page = pageBytes();
    std::size_t pages = (bytes + page - 1) / page;
    if (pages > 8) {
        const std::size_t step = std::size_t{1} << (std::bit_width(pages) - 4);
        pages = (pages + step - 1) & ~(step - 1);
    }
    return pages * page;
}

void unmap(Header* buffer) { munmap(buffer, buffer->length); }

class PixelPool {
public:
    Header* take(std::size_t length) {
        Header* found = nullptr;
        Header* over = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (Header** head = freeOf(length); head && *head) {
                found = *head;
                *head = found->next;
                freeBytes_ -= length;
            }
            over = takeOverKept();
        }
        releaseAll(over);
        if (found) return found;
        void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return nullptr;
        return new (mapped) Header{length, nullptr};
    }

    void giveBack(Header* buffer) {
        {
            std::lock_guard lock(mutex_);
            if (Header** head = freeOf(buffer->length)) {
                buffer->next = *head;
                *head = buffer;
                freeBytes_ += buffer->length;
                return;
            }
        }
        // Every list is of another size: the pool never holds more sizes than it has lists.
        unmap(buffer);
    }

    PooledPixels kept() {
        std::lock_guard lock(mutex_);
        PooledPixels kept;
        for (const Sized& sized : sizes_)
            for (const Header* buffer = sized.free; buffer; buffer = buffer->next) ++kept.buffers;
        kept.bytes = freeBytes_;
        return kept;
    }

    void releaseFree() {
        std::vector<Header*> lists;
        {
            std::lock_guard lock(mutex_);
            for (Sized& sized : sizes_) lists.push_back(std::exchange(sized.free, nullptr));
            freeBytes_ = 0;
        }
        for (Header* list : lists) releaseAll(list);
    }

private:
    struct Sized {
        std::size_t length = 0;
        Header* free = nullptr;
    };

    // The list of free buffers of `length`, taking a list that holds none for it if need be;
    // null when every list holds buffers of another size. Under the lock.
    Header** freeOf(std::size_t length) {
        Sized* empty = nullptr;
        for (Sized& sized : sizes_) {
            if (sized.length == length) return &sized.free;
            if (!sized.free && !empty) empty = &sized;
        }
        if (!empty) return nullptr;
        empty->length = length;
        return &empty->free;
    }

    // Unlinks free buffers, the lists in turn, until at most keptPixelBytes are left; returns
    // them linked. Under the lock.
    Header* takeOverKept() {
        Header* over = nullptr;
        for (std::size_t looked = 0; freeBytes_ > keptPixelBytes && looked < sizes_.size(); ++looked) {
            Sized& sized = sizes_[nextToShorten_];
            nextToShorten_ = (nextToShorten_ + 1) % sizes_.size();
            while (sized.free && freeBytes_ > keptPixelBytes) {
                Header* buffer = sized.free;
                sized.free = buffer->next;
                freeBytes_ -= buffer->length;
                buffer->next = over;
                over = buffer;
            }
        }
        return over;
    }

    static void releaseAll(Header* list) {
        while (list) {
            Header* next = list->next;
            unmap(list);
            list = next;
        }
    }

    std::mutex mutex_;
    std::array<Sized, 64> sizes_{};
    std::size_t nextToShorten_ = 0;
    std::size_t freeBytes_ = 0;
};

PixelPool& pool() {
    // Never destroyed: an image may let go of its pixels as the process ends.
    static auto* pool = new PixelPool;
    return *pool;
}

void giveBack(void* buffer) { pool().giveBack(static_cast<Header*>(buffer)); }

} // namespace

QImage pooledImage(QSize size, QImage::Format format) {
    if (size.isEmpty() || format == QImage::Format_Invalid) return {};
    // Lines of whole 32-bit words, as the image's own.
    const auto depth = static_cast<qsizetype>(QImage::toPixelFormat(format).bitsPerPixel());
    const qsizetype bytesPerLine = ((size.width() * depth + 31) >> 5) << 2;
    const auto bytes = static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(size.height());
    if (bytes > largestPooledBytes) return QImage(size, format);
    Header* buffer = pool().take(bufferLength(sizeof(Header) + bytes));
    if (!buffer) return QImage(size, format);
    return QImage(reinterpret_cast<uchar*>(buffer + 1), size.width(), size.height(), bytesPerLine, format, giveBack,
                  buffer);
}

QImage pooledCopy(const QImage& image) {
    if (image.isNull()) return {};
    QImage copy = pooledImage(image.size(), image.format());
    if (copy.isNull()) return image.copy();
    uchar* into = copy.bits();
    const qsizetype line = std::min(copy.bytesPerLine(), image.bytesPerLine());
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(into + y * copy.bytesPerLine(), image.constScanLine(y), static_cast<std::size_t>(line));
    copy.setColorTable(image.colorTable());
    copy.setDevicePixelRatio(image.devicePixelRatio());
    copy.setDotsPerMeterX(image.dotsPerMeterX());
    copy.setDotsPerMeterY(image.dotsPerMeterY());
    copy.setOffset(image.offset());
    for (const QString& key : image.textKeys()) copy.setText(key, image.text(key));
    if (image.colorSpace().isValid()) copy.setColorSpace(image.colorSpace());
    return copy;
}

PooledPixels keptPooledPixels() { return pool().kept(); }

void releasePooledPixels() { pool().releaseFree(); }

} // namespace Quarlo
