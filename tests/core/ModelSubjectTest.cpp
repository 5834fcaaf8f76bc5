#include "shell/core/ModelSubject.h"
#include "shell/core/ModelWatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A model in the global namespace, so that its diagnostics carry the plain
// mangled pointer type "P13ModelCoreTest".
enum class ModelCoreTestEvent
{
    FIRST = 1,
    SECOND = 2,
    THIRD = 3
};

class ModelCoreTest : public ModelSubject<ModelCoreTest, ModelCoreTestEvent>
{
public:
    using ModelSubject::setModel;
};

namespace
{
using Event = ModelCoreTestEvent;
using Log = std::vector<std::string>;

std::string text(Event e)
{
    return std::to_string(static_cast<int>(e));
}

/// Logs "<name>:<event>" for every update and runs an optional action inside it.
class Recorder : public ModelObserver<ModelCoreTest, Event>
{
public:
    Recorder(std::string name, Log& log)
        : m_Name(std::move(name))
        , m_Log(log)
    {
    }

    void update(ModelCoreTest* model, Event event) override
    {
        lastModel = model;
        m_Log.push_back(m_Name + ":" + text(event));
        if (onUpdate)
            onUpdate(event);
    }

    std::function<void(Event)> onUpdate;
    ModelCoreTest* lastModel = nullptr;

private:
    std::string m_Name;
    Log& m_Log;
};

const std::string kSubscribeRefused =
    "(P13ModelCoreTest) ModelSubject::subscribe -->> Unable to subscribe. A notification is in progress!\n";
const std::string kUnsubscribeRefused =
    "(P13ModelCoreTest) ModelSubject::unsubscribe -->> Unable to unsubscribe. A notification is in progress!\n";
const std::string kNotifyNested = "(P13ModelCoreTest) ModelSubject::notify -->> A previous notification is in progress!\n";
} // namespace

TEST(ModelSubject, DiagnosticsNameTheMangledModelPointerType)
{
    // Guards the literal texts above: they must match what the compiler mangles.
    EXPECT_STREQ(typeid(ModelCoreTest*).name(), "P13ModelCoreTest");
}

TEST(ModelSubject, ScriptedDeliveriesProduceTheExactUpdateLogs)
{
    // Observers a, b, c live in one array so that their addresses ascend a < b < c;
    // grouped deliveries serve observers in that order whatever the subscription order.
    struct Case
    {
        const char* what;
        std::function<void(ModelCoreTest&, Recorder*)> script;
        Log expected;
    };
    const std::vector<Case> cases = {
        {"immediate delivery follows subscription order",
         [](ModelCoreTest& m, Recorder* o) {
             m.subscribe(&o[2], Event::FIRST);
             m.subscribe(&o[0], Event::FIRST);
             m.subscribe(&o[1], Event::FIRST);
             m.notify(Event::FIRST, nullptr);
         },
         {"c:1", "a:1", "b:1"}},
        {"only subscribers of the event hear it",
         [](ModelCoreTest& m, Recorder* o) {
             m.subscribe(&o[0], Event::FIRST);
             m.subscribe(&o[1], Event::SECOND);
             m.notify(Event::SECOND, nullptr);
             m.notify(Event::THIRD, nullptr);
         },
         {"b:2"}},
        {"a double subscription delivers twice and one unsubscribe removes both",
         [](ModelCoreTest& m, Recorder* o) {
             m.subscribe(&o[0], Event::FIRST);
             m.subscribe(&o[1], Event::FIRST);
             m.subscribe(&o[0], Event::FIRST);
             m.notify(Event::FIRST, nullptr);
             m.unsubscribe(&o[0], Event::FIRST);
             m.notify(Event::FIRST, nullptr);
         },
         {"a:1", "b:1", "a:1", "b:1"}},
        {"the skipped observer is left out, every entry of it",
         [](ModelCoreTest& m, Recorder* o) {
             m.subscribe(&o[0], Event::FIRST);
             m.subscribe(&o[1], Event::FIRST);
             m.subscribe(&o[0], Event::FIRST);
             m.notify(Event::FIRST, &o[0]);
         },
         {"b:1"}},
        {"unsubscribing one event keeps the others",
         [](ModelCoreTest& m, Recorder* o) {
             m.subscribe(&o[0], Event::FIRST);
             m.subscribe(&o[0], Event::SECOND);
             m.unsubscribe(&o[0], Event::FIRST);
             m.unsubscribe(&o[1], Event::SECOND); // not subscribed: nothing happens
             m.unsubscribe(&o[1], Event::THIRD);  // no list: nothing happens
             m.notify(Event::FIRST, nullptr);
             m.notify(Event::SECOND, nullptr);
         },
         {"a:2"}},
        {"a null observer is ignored",
         [](ModelCoreTest& m, Recorder* o) {
             m.subscribe(nullptr, Event::FIRST);
             m.subscribe(&o[1], Event::FIRST);
             m.notify(Event::FIRST, nullptr);
         },
         {"b:1"}},
        {"queued events are distinct and keep the order of first queuing",
         [](ModelCoreTest& m, Recorder* o) {
             m.subscribe(&o[0], Event::FIRST);
             m.subscribe(&o[0], Event::THIRD);
             m.addEvent(Event::THIRD);
             m.addEvent(Event::FIRST);
             m.addEvent(Event::THIRD);
             m.notify(nullptr);
             m.notify(nullptr); // the queue is empty now
         },
         {"a:3", "a:1"}},
        {"grouped delivery serves observers by address, each with all its events",
         [](ModelCoreTest& m, Recorder* o) {
             m.subscribe(&o[2], Event::FIRST);
             m.subscribe(&o[1], Event::FIRST);
             m.subscribe(&o[0], Event::SECOND);
             m.subscribe(&o[2], Event::SECOND);
             m.subscribe(&o[1], Event::THIRD);
             m.addEvent(Event::SECOND);
             m.addEvent(Event::THIRD);
             m.addEvent(Event::FIRST);
             m.notify(nullptr);
         },
         {"a:2", "b:3", "b:1", "c:2", "c:1"}},
        {"grouped delivery skips the observer named",
         [](ModelCoreTest& m, Recorder* o) {
             m.subscribe(&o[0], Event::FIRST);
             m.subscribe(&o[1], Event::FIRST);
             m.subscribe(&o[2], Event::FIRST);
             m.addEvent(Event::FIRST);
             m.notify(&o[1]);
         },
         {"a:1", "c:1"}},
        {"a double subscription receives the queued event twice",
         [](ModelCoreTest& m, Recorder* o) {
             m.subscribe(&o[1], Event::FIRST);
             m.subscribe(&o[1], Event::FIRST);
             m.addEvent(Event::FIRST);
             m.addEvent(Event::SECOND); // nobody listens
             m.notify(nullptr);
         },
         {"b:1", "b:1"}},
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Log log;
        ModelCoreTest model;
        Recorder observers[3] = {{"a", log}, {"b", log}, {"c", log}};
        testing::internal::CaptureStderr();
        c.script(model, observers);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(log, c.expected);
    }
}

TEST(ModelSubject, UpdateReceivesTheModel)
{
    Log log;
    ModelCoreTest model;
    Recorder o("a", log);
    model.subscribe(&o, Event::FIRST);
    model.notify(Event::FIRST, nullptr);
    EXPECT_EQ(o.lastModel, &model);

    ModelCoreTest other;
    model.setModel(&other);
    model.addEvent(Event::FIRST);
    model.notify(nullptr);
    EXPECT_EQ(o.lastModel, &other);
}

TEST(ModelSubject, SubscriptionChangesInsideUpdateAreRefused)
{
    Log log;
    ModelCoreTest model;
    Recorder a("a", log), b("b", log);
    model.subscribe(&a, Event::FIRST);
    a.onUpdate = [&](Event) {
        model.subscribe(&b, Event::FIRST);
        model.unsubscribe(&a, Event::FIRST);
    };

    testing::internal::CaptureStderr();
    model.notify(Event::FIRST, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kSubscribeRefused + kUnsubscribeRefused);
    EXPECT_EQ(log, Log({"a:1"}));

    // The same refusals inside a grouped delivery; the lists stay unchanged.
    log.clear();
    model.addEvent(Event::FIRST);
    testing::internal::CaptureStderr();
    model.notify(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kSubscribeRefused + kUnsubscribeRefused);

    a.onUpdate = nullptr;
    model.notify(Event::FIRST, nullptr);
    EXPECT_EQ(log, Log({"a:1", "a:1"}));

    // Once idle, both are accepted again.
    model.subscribe(&b, Event::FIRST);
    model.unsubscribe(&a, Event::FIRST);
    log.clear();
    model.notify(Event::FIRST, nullptr);
    EXPECT_EQ(log, Log({"b:1"}));
}

TEST(ModelSubject, NestedNotifyIsWarnedDeliveredAndKeepsTheOuterGuard)
{
    Log log;
    ModelCoreTest model;
    Recorder a("a", log), b("b", log), c("c", log);
    model.subscribe(&a, Event::FIRST);
    model.subscribe(&b, Event::FIRST);
    model.subscribe(&b, Event::SECOND);
    a.onUpdate = [&](Event e) {
        if (e != Event::FIRST)
            return;
        model.notify(Event::SECOND, nullptr);
        // The nested delivery returned, but the outer one still runs.
        model.subscribe(&c, Event::FIRST);
    };

    testing::internal::CaptureStderr();
    model.notify(Event::FIRST, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kNotifyNested + kSubscribeRefused);
    EXPECT_EQ(log, Log({"a:1", "b:2", "b:1"}));

    // The outermost delivery released the guard.
    testing::internal::CaptureStderr();
    model.subscribe(&c, Event::FIRST);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ModelSubject, NestedGroupedDeliveryAndEventsQueuedDuringDelivery)
{
    Log log;
    ModelCoreTest model;
    Recorder a("a", log), b("b", log);
    model.subscribe(&a, Event::FIRST);
    model.subscribe(&a, Event::SECOND);
    model.subscribe(&b, Event::THIRD);

    // Events queued from inside a grouped delivery are dropped with the queue.
    a.onUpdate = [&](Event) { model.addEvent(Event::THIRD); };
    model.addEvent(Event::FIRST);
    model.addEvent(Event::SECOND);
    testing::internal::CaptureStderr();
    model.notify(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(log, Log({"a:1", "a:2"}));
    log.clear();
    model.notify(nullptr);
    EXPECT_TRUE(log.empty());

    // A grouped delivery started from an immediate one delivers the queue.
    a.onUpdate = [&](Event e) {
        if (e == Event::FIRST)
            model.notify(nullptr);
    };
    model.addEvent(Event::THIRD);
    testing::internal::CaptureStderr();
    model.notify(Event::FIRST, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kNotifyNested);
    EXPECT_EQ(log, Log({"a:1", "b:3"}));
}

TEST(ModelSubject, GroupedDeliveryWithAnEmptyQueueStillWarnsWhenNested)
{
    Log log;
    ModelCoreTest model;
    Recorder a("a", log);
    model.subscribe(&a, Event::FIRST);
    a.onUpdate = [&](Event) { model.notify(nullptr); };
    testing::internal::CaptureStderr();
    model.notify(Event::FIRST, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kNotifyNested);
    EXPECT_EQ(log, Log({"a:1"}));
}

TEST(ModelSubject, DestroyedObserversAreNeverCalled)
{
    Log log;
    ModelCoreTest model;
    Recorder a("a", log);
    auto b = std::make_unique<Recorder>("b", log);
    auto c = std::make_unique<Recorder>("c", log);
    for (Event e : {Event::FIRST, Event::SECOND})
    {
        model.subscribe(&a, e);
        model.subscribe(b.get(), e);
        model.subscribe(c.get(), e);
    }

    // Destroyed while still subscribed.
    b.reset();
    model.notify(Event::FIRST, nullptr);
    EXPECT_EQ(log, Log({"a:1", "c:1"}));

    // Destroyed by an earlier observer during an immediate delivery.
    log.clear();
    a.onUpdate = [&](Event) { c.reset(); };
    model.notify(Event::FIRST, nullptr);
    EXPECT_EQ(log, Log({"a:1"}));

    // Destroyed during a grouped delivery, before its turn.
    auto d = std::make_unique<Recorder>("d", log);
    auto e = std::make_unique<Recorder>("e", log);
    Recorder* first = d.get() < e.get() ? d.get() : e.get();
    std::unique_ptr<Recorder>& second = d.get() < e.get() ? e : d;
    model.subscribe(first, Event::FIRST);
    model.subscribe(second.get(), Event::FIRST);
    model.subscribe(second.get(), Event::SECOND);
    first->onUpdate = [&](Event) { second.reset(); };
    a.onUpdate = nullptr;
    model.unsubscribe(&a, Event::FIRST);
    model.unsubscribe(&a, Event::SECOND);
    log.clear();
    model.addEvent(Event::FIRST);
    model.addEvent(Event::SECOND);
    model.notify(nullptr);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].substr(1), ":1");

    // Unsubscribing a live observer still works after others died in its lists.
    Recorder f("f", log);
    model.subscribe(&f, Event::SECOND);
    model.unsubscribe(&f, Event::SECOND);
    log.clear();
    model.notify(Event::SECOND, nullptr);
    EXPECT_TRUE(log.empty());
}

namespace
{
struct CounterModel;
enum class CounterEventA
{
    X
};
enum class CounterEventB
{
    X
};
struct CounterObserverA : ModelObserver<CounterModel, CounterEventA>
{
    void update(CounterModel*, CounterEventA) override {}
};
struct CounterObserverB : ModelObserver<CounterModel, CounterEventB>
{
    void update(CounterModel*, CounterEventB) override {}
};
struct BothObserver : ModelObserver<CounterModel, CounterEventA>, ModelObserver<CounterModel, CounterEventB>
{
    void update(CounterModel*, CounterEventA) override {}
    void update(CounterModel*, CounterEventB) override {}
};
} // namespace

TEST(ModelObserver, IdsCountPerInstantiationFromZeroAndWrap)
{
    CounterObserverA a0;
    CounterObserverA a1;
    CounterObserverB b0;
    EXPECT_EQ(a0.getID(), 0);
    EXPECT_EQ(a1.getID(), 1);
    EXPECT_EQ(b0.getID(), 0); // another instantiation, another counter

    // One id per base: the counters of both pairs advance.
    BothObserver both;
    using BaseA = ModelObserver<CounterModel, CounterEventA>;
    using BaseB = ModelObserver<CounterModel, CounterEventB>;
    EXPECT_EQ(static_cast<BaseA&>(both).getID(), 2);
    EXPECT_EQ(static_cast<BaseB&>(both).getID(), 1);

    // A copy is a new observer with a new id.
    const CounterObserverA copy(a0);
    EXPECT_EQ(copy.getID(), 3);

    ModelObserver<CounterModel, CounterEventA>::mIDCounter = 65535;
    CounterObserverA last;
    CounterObserverA wrapped;
    EXPECT_EQ(last.getID(), 65535);
    EXPECT_EQ(wrapped.getID(), 0);
}

TEST(ModelSubject, UnsubscribeMatchesByIdSkipByAddress)
{
    // Two observers that share an id after the counter wrapped: unsubscribe
    // removes both, while skipping in notify is by address.
    Log log;
    ModelCoreTest model;
    Recorder a("a", log);
    ModelObserver<ModelCoreTest, Event>::mIDCounter = a.getID();
    Recorder twin("t", log);
    ASSERT_EQ(twin.getID(), a.getID());
    model.subscribe(&a, Event::FIRST);
    model.subscribe(&twin, Event::FIRST);

    model.notify(Event::FIRST, &a);
    EXPECT_EQ(log, Log({"t:1"}));

    model.unsubscribe(&a, Event::FIRST);
    log.clear();
    model.notify(Event::FIRST, nullptr);
    EXPECT_TRUE(log.empty());
}

TEST(ModelWatch, MovingAnObserverBetweenModelsLeavesTheOldAndTakesTheNewOnce)
{
    // Each step moves the observer to the model named, then both models
    // deliver both events; the log shows where the observer listens.
    Log log;
    ModelCoreTest first, second;
    Recorder watcher("w", log);
    ModelWatch<ModelCoreTest, Event> watched;
    const auto deliveries = [&] {
        log.clear();
        for (ModelCoreTest* model : {&first, &second})
            for (Event e : {Event::FIRST, Event::SECOND, Event::THIRD})
                model->notify(e, nullptr);
        return log;
    };
    struct Step
    {
        const char* what;
        ModelCoreTest* to;
        bool changed;
        Log heard;
    };
    const Step steps[] = {
        {"from none to the first", &first, true, {"w:1", "w:2"}},
        {"the same model again subscribes nothing twice", &first, false, {"w:1", "w:2"}},
        {"to the second leaves the first", &second, true, {"w:1", "w:2"}},
        {"to none leaves every model", nullptr, true, {}},
        {"none again", nullptr, false, {}},
    };
    for (const Step& step : steps)
    {
        EXPECT_EQ(watchModel(&watcher, watched, step.to, {Event::FIRST, Event::SECOND}), step.changed) << step.what;
        EXPECT_EQ(watched.get(), step.to) << step.what;
        EXPECT_EQ(deliveries(), step.heard) << step.what;
        EXPECT_TRUE(step.to == nullptr || watcher.lastModel == step.to) << step.what;
    }

    // A range of events works as a braced list does.
    const Event events[] = {Event::THIRD};
    EXPECT_TRUE(watchModel(&watcher, watched, &second, events));
    EXPECT_EQ(deliveries(), Log({"w:3"}));
    watchModel(&watcher, watched, nullptr, events);
    EXPECT_TRUE(deliveries().empty());
}

namespace
{
/// An observer that holds its subscription, as the program's observers do.
class Watcher : public Recorder
{
public:
    using Recorder::Recorder;
    ModelWatch<ModelCoreTest, Event> watch;

    bool watchModel(ModelCoreTest* model, std::initializer_list<Event> events = {Event::FIRST, Event::SECOND})
    {
        return ::watchModel(this, watch, model, events);
    }
};

/// Every event of every model, immediately, with nobody skipped.
Log deliverAll(Log& log, std::initializer_list<ModelCoreTest*> models)
{
    log.clear();
    for (ModelCoreTest* model : models)
        for (Event e : {Event::FIRST, Event::SECOND, Event::THIRD})
            model->notify(e, nullptr);
    return log;
}
} // namespace

TEST(ModelWatch, EndsWhenTheObserverGoesFirst)
{
    Log log;
    ModelCoreTest model;
    Recorder other("o", log);
    model.subscribe(&other, Event::FIRST);
    auto watcher = std::make_unique<Watcher>("w", log);
    watcher->watchModel(&model);
    EXPECT_EQ(deliverAll(log, {&model}), Log({"o:1", "w:1", "w:2"}));

    testing::internal::CaptureStderr();
    watcher.reset();
    EXPECT_EQ(deliverAll(log, {&model}), Log({"o:1"}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // A new observer made where the old one lived is not taken for it.
    watcher = std::make_unique<Watcher>("n", log);
    EXPECT_EQ(deliverAll(log, {&model}), Log({"o:1"}));
}

TEST(ModelWatch, EndsWhenTheModelGoesFirstWithoutTouchingIt)
{
    // The model is made twice in the same storage: a watch that kept a raw
    // pointer would take the second model for the first and not subscribe.
    Log log;
    Watcher watcher("w", log);
    alignas(ModelCoreTest) unsigned char storage[sizeof(ModelCoreTest)];
    auto* model = new (storage) ModelCoreTest;
    EXPECT_TRUE(watcher.watchModel(model));
    EXPECT_EQ(watcher.watch.get(), model);
    model->~ModelCoreTest();
    EXPECT_EQ(watcher.watch.get(), nullptr);
    EXPECT_TRUE(watcher.watch == nullptr);

    auto* again = new (storage) ModelCoreTest;
    ASSERT_EQ(static_cast<void*>(again), static_cast<void*>(model));
    EXPECT_EQ(deliverAll(log, {again}), Log());
    EXPECT_TRUE(watcher.watchModel(again));
    EXPECT_EQ(deliverAll(log, {again}), Log({"w:1", "w:2"}));
    again->~ModelCoreTest();

    // Leaving a model that is gone changes nothing and says nothing.
    testing::internal::CaptureStderr();
    watcher.watch.reset();
    EXPECT_FALSE(watcher.watchModel(nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ModelWatch, MovesCarryTheSubscription)
{
    Log log;
    ModelCoreTest first, second;
    Watcher watcher("w", log);
    watcher.watchModel(&first, {Event::FIRST});

    // Moved into a new watch: still one subscription, the source watches nothing.
    ModelWatch<ModelCoreTest, Event> moved(std::move(watcher.watch));
    EXPECT_EQ(watcher.watch.get(), nullptr);
    EXPECT_EQ(moved.get(), &first);
    watcher.watch.reset();
    EXPECT_EQ(deliverAll(log, {&first, &second}), Log({"w:1"}));

    // Moved over a watch of the second model: that one is left.
    watcher.watchModel(&second, {Event::THIRD});
    EXPECT_EQ(deliverAll(log, {&first, &second}), Log({"w:1", "w:3"}));
    watcher.watch = std::move(moved);
    EXPECT_EQ(watcher.watch.get(), &first);
    EXPECT_EQ(deliverAll(log, {&first, &second}), Log({"w:1"}));

    // Moved onto itself: kept.
    ModelWatch<ModelCoreTest, Event>& self = watcher.watch;
    watcher.watch = std::move(self);
    EXPECT_EQ(deliverAll(log, {&first, &second}), Log({"w:1"}));

    // Held in a growing vector: every element keeps its subscription.
    std::vector<ModelWatch<ModelCoreTest, Event>> watches;
    Recorder many("m", log);
    for (int i = 0; i < 9; ++i)
    {
        watches.emplace_back();
        watches.back().watch(&many, &second, std::initializer_list<Event>{Event::SECOND});
    }
    EXPECT_EQ(deliverAll(log, {&second}).size(), 9u);
    watches.erase(watches.begin(), watches.begin() + 4);
    EXPECT_EQ(deliverAll(log, {&second}).size(), 5u);
    watches.clear();
    EXPECT_TRUE(deliverAll(log, {&second}).empty());
}

TEST(ModelWatch, LeavingDuringADeliveryStopsAtOnceAndSaysNothing)
{
    Log log;
    ModelCoreTest first, second;
    Watcher a("a", log), b("b", log);
    a.watchModel(&first);
    b.watchModel(&first);
    // a swaps to the second model while the first delivers to it; b is left
    // by a in the same delivery, before its turn.
    a.onUpdate = [&](Event) {
        a.watchModel(&second);
        b.watch.reset();
    };
    testing::internal::CaptureStderr();
    first.notify(Event::FIRST, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(log, Log({"a:1"}));

    a.onUpdate = nullptr;
    EXPECT_EQ(deliverAll(log, {&first, &second}), Log({"a:1", "a:2"}));
    EXPECT_EQ(a.lastModel, &second);

    // The same inside a grouped delivery: a's second event is not delivered.
    a.onUpdate = [&](Event) { a.watchModel(&first); };
    second.addEvent(Event::FIRST);
    second.addEvent(Event::SECOND);
    log.clear();
    testing::internal::CaptureStderr();
    second.notify(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(log, Log({"a:1"}));
    a.onUpdate = nullptr;
    EXPECT_EQ(deliverAll(log, {&first, &second}), Log({"a:1", "a:2"}));
    EXPECT_EQ(a.lastModel, &first);
}

TEST(ModelWatch, TakenDuringADeliveryHearsTheNextEvents)
{
    Log log;
    ModelCoreTest model;
    Watcher a("a", log), b("b", log), c("c", log);
    a.watchModel(&model);
    a.onUpdate = [&](Event e) {
        if (e != Event::FIRST)
            return;
        b.watchModel(&model);
        // Taken and left again within the delivery: nothing stays.
        c.watchModel(&model);
        c.watch.reset();
        // A nested delivery does not settle the outer one's watches.
        model.notify(Event::SECOND, nullptr);
    };
    testing::internal::CaptureStderr();
    model.notify(Event::FIRST, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kNotifyNested);
    EXPECT_EQ(log, Log({"a:1", "a:2"}));

    a.onUpdate = nullptr;
    EXPECT_EQ(deliverAll(log, {&model}), Log({"a:1", "b:1", "a:2", "b:2"}));

    // An observer that joins and is destroyed before the delivery ends is never listed.
    auto late = std::make_unique<Watcher>("l", log);
    a.onUpdate = [&](Event) {
        if (late)
        {
            late->watchModel(&model);
            late.reset();
        }
    };
    EXPECT_EQ(deliverAll(log, {&model}), Log({"a:1", "b:1", "a:2", "b:2"}));
}

TEST(ModelWatch, AnObserverDestroyedDuringADeliveryLeavesQuietly)
{
    Log log;
    ModelCoreTest model;
    Watcher a("a", log);
    auto b = std::make_unique<Watcher>("b", log);
    a.watchModel(&model);
    b->watchModel(&model);
    a.onUpdate = [&](Event) { b.reset(); };
    testing::internal::CaptureStderr();
    model.notify(Event::FIRST, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(log, Log({"a:1"}));
    a.onUpdate = nullptr;
    EXPECT_EQ(deliverAll(log, {&model}), Log({"a:1", "a:2"}));
}

namespace
{
/// A subject that counts the calls of its subscription interface.
class CountingModel : public ModelCoreTest
{
public:
    void subscribe(Observer* observer, Event event) override
    {
        ++subscribed;
        ModelCoreTest::subscribe(observer, event);
    }
    void unsubscribe(Observer* observer, Event event) override
    {
        ++unsubscribed;
        ModelCoreTest::unsubscribe(observer, event);
    }
    int subscribed = 0;
    int unsubscribed = 0;
};
} // namespace

TEST(ModelWatch, ADerivedSubjectSeesEveryWatchTakenAndLeft)
{
    Log log;
    CountingModel model;
    Watcher a("a", log), b("b", log);
    a.watchModel(&model);
    EXPECT_EQ(model.subscribed, 2);

    // Taken and left during a delivery: the calls come when it ends, with no refusal.
    a.onUpdate = [&](Event e) {
        if (e != Event::FIRST)
            return;
        b.watchModel(&model, {Event::THIRD});
        a.watch.reset();
        EXPECT_EQ(model.subscribed, 2);
        EXPECT_EQ(model.unsubscribed, 0);
    };
    testing::internal::CaptureStderr();
    model.notify(Event::FIRST, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(model.subscribed, 3);
    EXPECT_EQ(model.unsubscribed, 2);
    EXPECT_EQ(deliverAll(log, {&model}), Log({"b:3"}));

    // The subject unsubscribes by id, but a watch leaves only its own entries:
    // a plain subscription of the same observer to the same event stays.
    model.subscribe(&b, Event::THIRD);
    b.watch.reset();
    EXPECT_EQ(model.unsubscribed, 3);
    EXPECT_EQ(deliverAll(log, {&model}), Log({"b:3"}));
}
