#include "dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <numeric>
#include <stdexcept>

namespace vorlane {
namespace {

Answer call(Dispatcher& dispatcher, std::string_view name, const Json& arguments)
{
    std::promise<Answer> promise;
    auto future = promise.get_future();
    dispatcher.dispatch(name, arguments, [&promise](Answer answer) { promise.set_value(std::move(answer)); });
    return future.get();
}

std::atomic<int> host_code_runs = 0;

std::expected<Json, std::string> echo(const std::string& id, const std::optional<std::string>& model, std::int64_t rowId,
    std::uint32_t pid)
{
    ++host_code_runs;
    return Json { { "id", id }, { "model", model ? Json(*model) : Json(nullptr) }, { "rowId", rowId }, { "pid", pid } };
}

std::expected<void, std::string> always_fails(const std::string&)
{
    return std::unexpected(std::string("Projet introuvable."));
}

std::expected<int, std::string> throws()
{
    throw std::runtime_error("boom");
}

std::span<const Command> test_table()
{
    using enum RunsOn;
    static const std::vector<Command> table = {
        command("echo", SerialWorker, echo, { "id", "model", "rowId", "pid" }),
        command("always_fails", SerialWorker, always_fails, { "id" }),
        command("throws", Pool, throws),
    };
    return table;
}

Json valid_echo_arguments()
{
    return { { "id", "a" }, { "rowId", -5 }, { "pid", 42 } };
}

TEST(Bridge, reads_typed_arguments_and_answers_the_result)
{
    Dispatcher dispatcher(test_table());
    auto arguments = valid_echo_arguments();
    arguments["model"] = "qwen3:4b";
    arguments["unused"] = true;
    auto answer = call(dispatcher, "echo", arguments);
    ASSERT_EQ(answer.kind, Answer::Kind::Success) << answer.text;
    EXPECT_EQ(answer.value.dump(), R"({"id":"a","model":"qwen3:4b","rowId":-5,"pid":42})");
}

TEST(Bridge, an_optional_argument_may_be_absent_or_null)
{
    Dispatcher dispatcher(test_table());
    auto arguments = valid_echo_arguments();
    EXPECT_EQ(call(dispatcher, "echo", arguments).value["model"], nullptr);
    arguments["model"] = nullptr;
    EXPECT_EQ(call(dispatcher, "echo", arguments).value["model"], nullptr);
}

TEST(Bridge, rejects_a_bad_argument_before_any_host_code_runs)
{
    struct Case {
        const char* key;
        Json value; // a discarded value removes the key
        const char* expected_text;
    };
    const Case cases[] = {
        { "id", Json(Json::value_t::discarded), "Commande « echo » : l’argument « id » est manquant." },
        { "id", nullptr, "Commande « echo » : l’argument « id » est manquant." },
        { "id", 3, "Commande « echo » : l’argument « id » doit être un texte." },
        { "model", 3, "Commande « echo » : l’argument « model » doit être un texte." },
        { "rowId", "12", "Commande « echo » : l’argument « rowId » doit être un entier signé de 64 bits." },
        { "rowId", 1.5, "Commande « echo » : l’argument « rowId » doit être un entier signé de 64 bits." },
        { "rowId", 9223372036854775808ull, "Commande « echo » : l’argument « rowId » doit être un entier signé de 64 bits." },
        { "pid", -1, "Commande « echo » : l’argument « pid » doit être un entier non signé de 32 bits." },
        { "pid", 4294967296ull, "Commande « echo » : l’argument « pid » doit être un entier non signé de 32 bits." },
    };
    Dispatcher dispatcher(test_table());
    for (auto const& each : cases) {
        auto arguments = valid_echo_arguments();
        if (each.value.is_discarded())
            arguments.erase(each.key);
        else
            arguments[each.key] = each.value;
        int runs_before = host_code_runs;
        auto answer = call(dispatcher, "echo", arguments);
        EXPECT_EQ(answer.kind, Answer::Kind::Rejection) << each.key;
        EXPECT_EQ(answer.text, each.expected_text);
        EXPECT_EQ(host_code_runs, runs_before);
    }
}

TEST(Bridge, accepts_the_extremes_of_each_integer_type)
{
    Dispatcher dispatcher(test_table());
    auto arguments = valid_echo_arguments();
    arguments["rowId"] = std::numeric_limits<std::int64_t>::min();
    arguments["pid"] = std::numeric_limits<std::uint32_t>::max();
    auto answer = call(dispatcher, "echo", arguments);
    ASSERT_EQ(answer.kind, Answer::Kind::Success) << answer.text;
    EXPECT_EQ(answer.value["rowId"], std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(answer.value["pid"], std::numeric_limits<std::uint32_t>::max());
}

TEST(Bridge, rejects_an_unknown_command_and_arguments_that_are_not_an_object)
{
    Dispatcher dispatcher(test_table());
    auto unknown = call(dispatcher, "Echo", valid_echo_arguments());
    EXPECT_EQ(unknown.kind, Answer::Kind::Rejection);
    EXPECT_EQ(unknown.text, "Commande inconnue : « Echo ».");
    EXPECT_EQ(call(dispatcher, "echo", Json::array({ 1 })).kind, Answer::Kind::Rejection);
}

TEST(Bridge, a_failure_is_its_exact_text_and_nothing_else)
{
    Dispatcher dispatcher(test_table());
    auto answer = call(dispatcher, "always_fails", { { "id", "x" } });
    EXPECT_EQ(answer.kind, Answer::Kind::Failure);
    EXPECT_EQ(answer.text, "Projet introuvable.");
    EXPECT_TRUE(answer.value.is_null());
}

TEST(Bridge, an_exception_in_a_command_becomes_a_rejection)
{
    Dispatcher dispatcher(test_table());
    auto answer = call(dispatcher, "throws", Json::object());
    EXPECT_EQ(answer.kind, Answer::Kind::Rejection);
    EXPECT_EQ(answer.text, "Commande « throws » interrompue : boom");
}

// Sync commands share one worker; async ones run beside it.
std::promise<void> release_async;
std::shared_future<void> async_released = release_async.get_future().share();
std::mutex order_mutex;
std::vector<int> sync_order;

std::expected<void, std::string> wait_for_release()
{
    async_released.wait();
    return {};
}

std::expected<int, std::string> record_order(std::int64_t rowId)
{
    std::lock_guard lock(order_mutex);
    sync_order.push_back(int(rowId));
    return int(rowId);
}

TEST(Bridge, sync_commands_answer_in_arrival_order_while_an_async_command_is_running)
{
    using enum RunsOn;
    static const std::vector<Command> table = {
        command("slow_async", Pool, wait_for_release),
        command("record", SerialWorker, record_order, { "rowId" }),
    };
    Dispatcher dispatcher(table);
    std::promise<Answer> slow;
    dispatcher.dispatch("slow_async", Json::object(), [&slow](Answer answer) { slow.set_value(std::move(answer)); });

    std::vector<std::future<Answer>> answers;
    std::vector<std::promise<Answer>> promises(20);
    for (int i = 0; i < 20; ++i) {
        answers.push_back(promises[std::size_t(i)].get_future());
        dispatcher.dispatch("record", { { "rowId", i } },
            [&promises, i](Answer answer) { promises[std::size_t(i)].set_value(std::move(answer)); });
    }
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(answers[std::size_t(i)].get().value, i);
    std::vector<int> expected(20);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(sync_order, expected);

    release_async.set_value();
    EXPECT_EQ(slow.get_future().get().kind, Answer::Kind::Success);
}

// The pool's threads start as calls come; calls that must run at the same
// time still get a thread each, up to the pool's size. Each call waits for
// the others to start; the wait's limit only keeps a broken pool from
// hanging the test.
std::mutex meeting_mutex;
std::condition_variable meeting_changed;
int meeting_arrivals = 0;
constexpr int meeting_size = 3;

std::expected<bool, std::string> meet_the_others()
{
    std::unique_lock lock(meeting_mutex);
    ++meeting_arrivals;
    meeting_changed.notify_all();
    return meeting_changed.wait_for(lock, std::chrono::seconds(30), [] { return meeting_arrivals >= meeting_size; });
}

TEST(Bridge, async_commands_run_side_by_side_up_to_the_pool_size)
{
    static const std::vector<Command> table = { command("meet", RunsOn::Pool, meet_the_others) };
    Dispatcher dispatcher(table, meeting_size);
    std::vector<std::promise<Answer>> promises(meeting_size);
    for (auto& promise : promises)
        dispatcher.dispatch("meet", Json::object(), [&promise](Answer answer) { promise.set_value(std::move(answer)); });
    for (auto& promise : promises)
        EXPECT_EQ(promise.get_future().get().value, true);
}

TEST(Bridge, every_call_given_is_answered_before_the_dispatcher_ends)
{
    std::vector<std::promise<Answer>> promises(40);
    std::vector<std::future<Answer>> answers;
    for (auto& promise : promises)
        answers.push_back(promise.get_future());
    {
        Dispatcher dispatcher(test_table(), 2);
        for (std::size_t index = 0; index < promises.size(); ++index) {
            auto& promise = promises[index];
            auto [name, arguments] = index % 2 == 0 ? std::pair { "echo", valid_echo_arguments() } : std::pair { "throws", Json::object() };
            dispatcher.dispatch(name, arguments, [&promise](Answer answer) { promise.set_value(std::move(answer)); });
        }
    }
    for (std::size_t index = 0; index < answers.size(); ++index) {
        ASSERT_EQ(answers[index].wait_for(std::chrono::seconds(0)), std::future_status::ready) << index;
        EXPECT_EQ(answers[index].get().kind, index % 2 == 0 ? Answer::Kind::Success : Answer::Kind::Rejection);
    }
}

}
}
