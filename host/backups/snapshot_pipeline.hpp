#pragma once

// Compressing a snapshot's files on every core while the archive is written
// in walk order by the calling thread. The files in flight are bounded, so a
// large project never sits in memory whole.

#include "backups/zip_writer.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vorlane::backups {

class SnapshotPipeline {
public:
    using Write = std::function<std::expected<void, std::string>(const CompressedEntry&)>;

    SnapshotPipeline(int level, Write write);
    ~SnapshotPipeline();
    SnapshotPipeline(const SnapshotPipeline&) = delete;
    SnapshotPipeline& operator=(const SnapshotPipeline&) = delete;

    // Queues one file; writes the entries already compressed, waiting for
    // them while too much is in flight.
    std::expected<void, std::string> add(std::string name, std::string content, std::int64_t modified_seconds);
    // Writes every entry still queued, in order.
    std::expected<void, std::string> finish();

    // Memory of a file already written, to read the next one into: a
    // snapshot reuses a few buffers instead of asking the system for fresh
    // pages for every file.
    std::string spare_buffer();

private:
    struct Slot {
        std::string name;
        std::string content;
        std::int64_t modified_seconds = 0;
        bool started = false;
        std::optional<std::expected<CompressedEntry, std::string>> result;
    };

    void work(int level);
    std::expected<void, std::string> write_front(std::unique_lock<std::mutex>& lock);

    Write m_write;
    std::mutex m_mutex;
    std::condition_variable m_work_ready;
    std::condition_variable m_result_ready;
    std::deque<Slot> m_slots;
    std::size_t m_bytes_in_flight = 0;
    std::vector<std::string> m_spare_contents;
    std::vector<std::string> m_spare_outputs;
    bool m_stopping = false;
    std::vector<std::jthread> m_workers;
};

}
