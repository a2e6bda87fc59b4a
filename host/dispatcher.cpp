#include "dispatcher.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

namespace vorlane {

namespace {

// One call on its way: run it, hand its answer to the caller.
struct Job {
    std::string_view name;
    PreparedCall call;
    std::function<void(Answer)> on_answer;
};

Answer run_guarded(std::string_view name, const PreparedCall& call)
{
    try {
        return call();
    } catch (std::exception const& error) {
        return Answer::rejection("Commande « " + std::string(name) + " » interrompue : " + error.what());
    } catch (...) {
        return Answer::rejection("Commande « " + std::string(name) + " » interrompue.");
    }
}

// A queue drained by up to `thread_limit` threads, started on demand: a new
// one only when a job arrives and no started thread is free to take it, so a
// process that runs one command starts one thread. With a limit of one it
// keeps the arrival order. Every job given is run before the threads end.
class WorkQueue {
public:
    explicit WorkQueue(unsigned thread_limit)
        : m_thread_limit(std::max(thread_limit, 1u))
    {
    }

    ~WorkQueue()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (auto& thread : m_threads)
            thread.join();
    }

    // Fails, leaving the job with the caller, only when no thread is running
    // and none can be started: the job would never run.
    std::expected<void, std::string> push(Job& job)
    {
        {
            std::lock_guard lock(m_mutex);
            // Each job still queued is owed to one idle thread, woken or
            // about to be: a thread starts when the jobs outnumber them.
            if (m_jobs.size() + 1 > m_idle_threads && m_threads.size() < m_thread_limit) {
                try {
                    m_threads.emplace_back([this] { run(); });
                } catch (std::system_error const& error) {
                    // With a thread already running, the job waits its turn.
                    if (m_threads.empty())
                        return std::unexpected(std::string(error.what()));
                }
            }
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
        return {};
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle_threads;
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            --m_idle_threads;
            if (m_jobs.empty())
                return;
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job.on_answer(run_guarded(job.name, job.call));
            lock.lock();
        }
    }

    unsigned const m_thread_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::size_t m_idle_threads = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}

struct Dispatcher::State {
    std::span<const Command> table;
    // Each queue runs what it was given before its threads end, and starts
    // its threads only when calls come: a command line that runs one serial
    // command starts one thread.
    WorkQueue pool;
    WorkQueue serial_worker { 1 };

    State(std::span<const Command> table, unsigned pool_threads)
        : table(table)
        , pool(pool_threads)
    {
    }
};

Dispatcher::Dispatcher(std::span<const Command> table, unsigned pool_threads)
    : m_state(std::make_unique<State>(table, pool_threads))
{
}

Dispatcher::~Dispatcher() = default;

namespace {

struct FoundCall {
    Command const* command;
    PreparedCall call;
};

// The command named and its arguments read, or the bridge's rejection.
std::expected<FoundCall, Answer> prepare_call(std::span<const Command> table, std::string_view name, const Json& arguments)
{
    auto found = std::ranges::find(table, name, &Command::name);
    if (found == table.end())
        return std::unexpected(Answer::rejection("Commande inconnue : « " + std::string(name) + " »."));
    std::expected<PreparedCall, std::string> prepared;
    try {
        prepared = found->prepare(arguments);
    } catch (std::exception const& error) {
        prepared = std::unexpected(std::string(error.what()));
    }
    if (!prepared)
        return std::unexpected(Answer::rejection(std::move(prepared.error())));
    return FoundCall { &*found, std::move(*prepared) };
}

}

void Dispatcher::dispatch(std::string_view name, const Json& arguments, std::function<void(Answer)> on_answer)
{
    auto found = prepare_call(m_state->table, name, arguments);
    if (!found) {
        on_answer(std::move(found.error()));
        return;
    }
    Job job { found->command->name, std::move(found->call), std::move(on_answer) };
    auto& queue = found->command->runs_on == RunsOn::SerialWorker ? m_state->serial_worker : m_state->pool;
    if (auto pushed = queue.push(job); !pushed)
        job.on_answer(Answer::rejection("Commande « " + std::string(name) + " » interrompue : " + pushed.error()));
}

Answer Dispatcher::run_here(std::string_view name, const Json& arguments)
{
    auto found = prepare_call(m_state->table, name, arguments);
    if (!found)
        return std::move(found.error());
    return run_guarded(found->command->name, found->call);
}

}
