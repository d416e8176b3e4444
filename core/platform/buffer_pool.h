// Buffers of one size kept for reuse, for the pieces that the upload and download paths read and
// write: the process's allocator maps and unmaps every block of their size each time one is made
// and freed, and a gigabyte passes through thousands of them.
//
// Each buffer begins on a page. A block that the allocator maps alone begins 16 bytes into its
// first page, and the kernel's copy of a file's pages into a buffer whose start lies just past
// a page's start, as the file's pages lie, took three times as long as into one on a page: the
// reads of an upload's parts cost some 0.6 ms more of the kernel's time per MiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <vector>

namespace QuarloCore {

class BufferPool {
    struct Release {
        void operator()(std::uint8_t* bytes) const { ::operator delete[](bytes, std::align_val_t{pageBytes}); }
    };
    using Block = std::unique_ptr<std::uint8_t[], Release>;

public:
    // Where each buffer begins: on a page of the system's smallest size.
    static constexpr std::size_t pageBytes = 4096;

    // Buffers of `size` bytes; at most `kept` of them wait for reuse, the others are freed.
    BufferPool(std::size_t size, std::size_t kept) : size_(size), kept_(kept) {}
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    // A buffer of the pool's size, its bytes as a previous user left them; it goes back to the
    // pool when destroyed. The pool must outlive it.
    class Buffer {
    public:
        Buffer(Buffer&&) noexcept = default;
        Buffer& operator=(Buffer&&) = delete;
        ~Buffer() {
            if (bytes_) pool_->giveBack(std::move(bytes_));
        }
        std::span<std::uint8_t> span() const { return {bytes_.get(), pool_->size_}; }
        std::uint8_t* data() const { return bytes_.get(); }
        std::size_t size() const { return pool_->size_; }

    private:
        friend class BufferPool;
        Buffer(BufferPool* pool, Block bytes) : pool_(pool), bytes_(std::move(bytes)) {}
        BufferPool* pool_;
        Block bytes_;
    };

    Buffer take() {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                auto bytes = std::move(free_.back());
                free_.pop_back();
                return Buffer(this, std::move(bytes));
            }
        }
        return Buffer(this, Block(static_cast<std::uint8_t*>(::operator new[](size_, std::align_val_t{pageBytes}))));
    }

    std::size_t size() const { return size_; }
    // The buffers waiting for reuse.
    std::size_t keptCount() const {
        std::lock_guard lock(mutex_);
        return free_.size();
    }

private:
    void giveBack(Block bytes) {
        std::lock_guard lock(mutex_);
        if (free_.size() < kept_) free_.push_back(std::move(bytes));
    }

    const std::size_t size_;
    const std::size_t kept_;
    mutable std::mutex mutex_;
    std::vector<Block> free_;
};

} // namespace QuarloCore
