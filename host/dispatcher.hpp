#pragma once

// Runs calls of the command table: commands that run on the serial worker one
// at a time in arrival order, commands that run on the pool side by side.

#include "command.hpp"

#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace vorlane {

// Runs calls: serial-worker commands one at a time in arrival order on one
// thread, pool commands on a small pool. Threads start as calls come, not
// before. The answer callback runs on the thread that finished the call; the
// window hands it back to its own thread.
class Dispatcher {
public:
    explicit Dispatcher(std::span<const Command> table, unsigned pool_threads = 4);
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    void dispatch(std::string_view name, const Json& arguments, std::function<void(Answer)> on_answer);

    // Runs one call on the calling thread and gives its answer, read and
    // guarded as dispatch does: for a caller that has nothing else to do
    // meanwhile (the command line), so that no worker thread starts. It does
    // not wait for calls dispatched before it.
    Answer run_here(std::string_view name, const Json& arguments);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}
