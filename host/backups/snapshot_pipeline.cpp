#include "backups/snapshot_pipeline.hpp"
#include "errors.hpp"

#include <algorithm>

namespace vorlane::backups {

namespace {

constexpr std::size_t bytes_in_flight_limit = 2u << 20;
constexpr std::size_t slots_limit = 32;
constexpr unsigned workers_limit = 4;
constexpr std::size_t spare_buffers_limit = 40;
// Only buffers of small files are kept for reuse, so that the spares never
// hold more than a few megabytes.
constexpr std::size_t spare_buffer_capacity_limit = 128u << 10;

std::string take_spare(std::vector<std::string>& spares)
{
    if (spares.empty())
        return {};
    auto buffer = std::move(spares.back());
    spares.pop_back();
    return buffer;
}

void keep_spare(std::vector<std::string>& spares, std::string buffer)
{
    if (spares.size() < spare_buffers_limit && buffer.capacity() > 0 && buffer.capacity() <= spare_buffer_capacity_limit)
        spares.push_back(std::move(buffer));
}

}

SnapshotPipeline::SnapshotPipeline(int level, Write write)
    : m_write(std::move(write))
{
    unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, workers_limit);
    for (unsigned index = 0; index < count; ++index)
        m_workers.emplace_back([this, level] { work(level); });
}

SnapshotPipeline::~SnapshotPipeline()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_work_ready.notify_all();
    m_workers.clear(); // joins
}

void SnapshotPipeline::work(int level)
{
    EntryCompressor compressor(level);
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_stopping)
            return;
        auto slot = std::ranges::find_if(m_slots, [](const Slot& each) { return !each.started; });
        if (slot == m_slots.end()) {
            m_work_ready.wait(lock);
            continue;
        }
        // Slots stay where they are while a worker holds one: only the
        // writer pops, and only finished slots.
        slot->started = true;
        auto& taken = *slot;
        auto output = take_spare(m_spare_outputs);
        lock.unlock();
        auto result = compressor.compress(std::move(taken.name), taken.content, taken.modified_seconds, std::move(output));
        lock.lock();
        taken.result = std::move(result);
        m_result_ready.notify_all();
    }
}

std::expected<void, std::string> SnapshotPipeline::write_front(std::unique_lock<std::mutex>& lock)
{
    m_result_ready.wait(lock, [this] { return m_slots.front().result.has_value(); });
    Slot slot = std::move(m_slots.front());
    m_slots.pop_front();
    m_bytes_in_flight -= slot.content.size();
    lock.unlock();
    if (!*slot.result)
        return std::unexpected(slot.result->error());
    auto written = m_write(**slot.result);
    lock.lock();
    keep_spare(m_spare_contents, std::move(slot.content));
    keep_spare(m_spare_outputs, std::move((*slot.result)->data));
    return written;
}

std::expected<void, std::string> SnapshotPipeline::add(std::string name, std::string content, std::int64_t modified_seconds)
{
    std::unique_lock lock(m_mutex);
    while (!m_slots.empty() && (m_bytes_in_flight + content.size() > bytes_in_flight_limit || m_slots.size() >= slots_limit))
        TRY(write_front(lock));
    while (!m_slots.empty() && m_slots.front().result)
        TRY(write_front(lock));
    m_bytes_in_flight += content.size();
    m_slots.push_back({ std::move(name), std::move(content), modified_seconds, false, std::nullopt });
    lock.unlock();
    m_work_ready.notify_one();
    return {};
}

std::string SnapshotPipeline::spare_buffer()
{
    std::lock_guard lock(m_mutex);
    return take_spare(m_spare_contents);
}

std::expected<void, std::string> SnapshotPipeline::finish()
{
    std::unique_lock lock(m_mutex);
    while (!m_slots.empty())
        TRY(write_front(lock));
    return {};
}

}
