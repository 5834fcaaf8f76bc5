/*
 * Checks how EventNotifier hands out ids, orders its calls, skips by id and warns when it is used
 * during a pass, and how CREATE_SLOT and Subscription tie handlers to objects. Handlers append
 * short strings to a Log, a pass is started with notify or notifyAll, and the log is compared
 * whole, so a missing, extra or misplaced call fails the test. Where warnings matter, stderr is
 * captured around the pass and compared with the constants below. Each capture has to be read
 * before the next one starts, since googletest allows one stderr capture at a time.
 */
#include "shell/core/EventNotifier.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using Log = std::vector<std::string>;

/// Exposes the handler table so that tests can see which entries exist.
class Notifier : public EventNotifier<std::string, std::string, int>
{
public:
    // A lookup with count does not insert, so asking about a key cannot create the entry being
    // tested for.
    bool hasEntry(const std::string& key) const { return m_Signals.count(key) != 0; }
    // Bypasses unsubscribe and drops the key together with the handlers listed under it.
    void eraseEntry(const std::string& key) { m_Signals.erase(key); }
};

// Builds a handler that records who was called and with what: logger(log, "h1") called with ("k",
// 7) appends "h1:k=7".
Notifier::Handler logger(Log& log, std::string name)
{
    // The name is copied but the log is held by reference, so the log must be alive whenever the
    // handler is called.
    return [&log, name](std::string key, int value) { log.push_back(name + ":" + key + "=" + std::to_string(value)); };
}

// These texts are compared exactly, trailing newline included; a test that expects two warnings
// concatenates two of them.
const std::string kSubscribeWarning = "EventNotifier::subscribe -->> A notification is in progress!\n";
const std::string kUnsubscribeWarning = "EventNotifier::unsubscribe -->> A notification is in progress!\n";
const std::string kNotifyAllWarning = "EventNotifier::notifyAll -->> A previous notification is in progress!\n";
const std::string kNotifyWarning = "EventNotifier::notify -->> A previous notification is in progress!\n";
} // namespace

TEST(EventNotifier, SubscriptionIdsCountPerKeyAndAreNeverReused)
{
    Notifier n;
    Log log;
    EXPECT_EQ(n.subscribe("a", logger(log, "h1")), 1);
    EXPECT_EQ(n.subscribe("a", logger(log, "h2")), 2);
    EXPECT_EQ(n.subscribe("b", logger(log, "g1")), 1);
    // Key "a" now holds only id 2. Numbering by handler count would give out 2 again and clash
    // with h2, so the next id has to be 3.
    n.unsubscribe("a", 1);
    EXPECT_EQ(n.subscribe("a", logger(log, "h3")), 3);
    // This and the next call leave "a" without handlers, yet the following id is 4: the counter
    // must outlive the last handler of its key.
    n.unsubscribe("a", 3);
    n.unsubscribe("a", 2);
    EXPECT_EQ(n.subscribe("a", logger(log, "h4")), 4);
}

TEST(EventNotifier, ScriptedNotificationsProduceTheExactLogs)
{
    struct Case
    {
        const char* what;
        std::function<void(Notifier&, Log&)> script;
        Log expected;
    };
    const std::vector<Case> cases = {
        {"notify with -1 reaches every handler in id order",
         [](Notifier& n, Log& log) {
             n.subscribe("k", logger(log, "h1"));
             n.subscribe("k", logger(log, "h2"));
             n.subscribe("other", logger(log, "o1"));
             // The second argument is the id to leave out. Ids start at 1, so -1 matches no
             // handler.
             n.notify("k", -1, "k", 7);
         },
         {"h1:k=7", "h2:k=7"}},
        {"notify skips the excepted id only",
         [](Notifier& n, Log& log) {
             n.subscribe("k", logger(log, "h1"));
             n.subscribe("k", logger(log, "h2"));
             n.subscribe("k", logger(log, "h3"));
             n.notify("k", 2, "k", 1);
         },
         {"h1:k=1", "h3:k=1"}},
        {"an excepted id that matches no handler skips nothing",
         [](Notifier& n, Log& log) {
             n.subscribe("k", logger(log, "h1"));
             n.notify("k", 9, "k", 1);
         },
         {"h1:k=1"}},
        {"notifyAll reaches every handler of the key and no other",
         [](Notifier& n, Log& log) {
             n.subscribe("k", logger(log, "h1"));
             n.subscribe("j", logger(log, "j1"));
             n.subscribe("k", logger(log, "h2"));
             // The key "k" only selects the handlers; they are passed "x", which is why the log
             // shows x=2 and not k=2.
             n.notifyAll("k", "x", 2);
         },
         {"h1:x=2", "h2:x=2"}},
        {"unsubscribed handlers are not called, unknown ids and keys are ignored",
         [](Notifier& n, Log& log) {
             n.subscribe("k", logger(log, "h1"));
             n.subscribe("k", logger(log, "h2"));
             n.unsubscribe("k", 1);
             // Id 42 was not given out for "k", and "nobody" on the next line has no
             // subscriptions. Both calls must also stay silent, because the loop below expects
             // empty stderr.
             n.unsubscribe("k", 42);
             n.unsubscribe("nobody", 1);
             n.notifyAll("k", "k", 3);
         },
         {"h2:k=3"}},
        {"the same handler subscribed twice is stored and called twice",
         [](Notifier& n, Log& log) {
             const Notifier::Handler h = logger(log, "h");
             const int first = n.subscribe("k", h);
             const int second = n.subscribe("k", h);
             EXPECT_EQ(second, first + 1);
             n.notifyAll("k", "k", 1);
             n.unsubscribe("k", first);
             n.notifyAll("k", "k", 2);
             // Only the second entry is left and it is the one excepted, so the value 3 does not
             // appear in the log.
             n.notify("k", second, "k", 3);
         },
         {"h:k=1", "h:k=1", "h:k=2"}},
        {"an empty handler is stored and skipped",
         [](Notifier& n, Log& log) {
             // The empty handler takes id 1 like a real one, and the pass must step over it and
             // still reach h2.
             EXPECT_EQ(n.subscribe("k", Notifier::Handler()), 1);
             n.subscribe("k", logger(log, "h2"));
             n.notifyAll("k", "k", 4);
         },
         {"h2:k=4"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh notifier restarts the ids at 1, which the scripts rely on when they pass literal
        // ids such as 1 or 2.
        Notifier n;
        Log log;
        testing::internal::CaptureStderr();
        c.script(n, log);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(log, c.expected);
    }
}

TEST(EventNotifier, UnknownKeysCreateNoEntry)
{
    Notifier n;
    // None of these three calls may insert the key while looking it up; only subscribe creates an
    // entry.
    n.notifyAll("k", "k", 1);
    n.notify("k", -1, "k", 1);
    n.unsubscribe("k", 1);
    EXPECT_FALSE(n.hasEntry("k"));
    Log log;
    n.subscribe("k", logger(log, "h1"));
    EXPECT_TRUE(n.hasEntry("k"));
}

TEST(EventNotifier, SubscribingDuringAPassIsWarnedAndTakesEffectAtOnce)
{
    Notifier n;
    Log log;
    int newId = 0;
    n.subscribe("k", [&](std::string key, int v) {
        log.push_back("h1");
        // newId doubles as a run-once guard: without it, another call of this handler would
        // subscribe "late" again.
        if (newId == 0)
        {
            // This extends the handler list that is being walked. The new handler comes after h2
            // and is still called in the same pass.
            newId = n.subscribe("k", logger(log, "late"));
            // A different key is warned about as well, because the in-progress flag belongs to the
            // whole notifier. Hence two warnings are expected below.
            n.subscribe("other", logger(log, "o1"));
        }
    });
    n.subscribe("k", logger(log, "h2"));

    testing::internal::CaptureStderr();
    n.notifyAll("k", "k", 5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kSubscribeWarning + kSubscribeWarning);
    EXPECT_EQ(newId, 3);
    EXPECT_EQ(log, Log({"h1", "h2:k=5", "late:k=5"}));
}

TEST(EventNotifier, UnsubscribingDuringAPassIsWarnedAndTakesEffectAtOnce)
{
    Notifier n;
    Log log;
    // h1 removes itself and h3 (before its turn); h2 and h4 remain.
    n.subscribe("k", [&](std::string, int) {
        log.push_back("h1");
        // The handler removes its own entry while running, and the next line still reads the
        // captured n, so the test depends on the closure staying alive until it returns.
        n.unsubscribe("k", 1);
        n.unsubscribe("k", 3);
    });
    n.subscribe("k", logger(log, "h2"));
    n.subscribe("k", logger(log, "h3"));
    n.subscribe("k", logger(log, "h4"));

    testing::internal::CaptureStderr();
    // h4 is excepted by its id and h3 is removed before its turn, which leaves h2 as the only call
    // after h1.
    n.notify("k", 4, "k", 6);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kUnsubscribeWarning + kUnsubscribeWarning);
    EXPECT_EQ(log, Log({"h1", "h2:k=6"}));

    log.clear();
    // With nobody excepted, this pass shows that h4 was merely skipped before, while h1 and h3 are
    // really gone.
    n.notifyAll("k", "k", 7);
    EXPECT_EQ(log, Log({"h2:k=7", "h4:k=7"}));
}

TEST(EventNotifier, NestedNotificationRunsCompletelyAndClearsTheSingleFlag)
{
    Notifier n;
    Log log;
    bool nested = false;
    n.subscribe("k", logger(log, "h1"));
    n.subscribe("k", [&](std::string key, int v) {
        log.push_back("h2:" + key + "=" + std::to_string(v));
        // The inner notifyAll on "k" calls this handler again; without the guard it would recurse
        // without end.
        if (!nested)
        {
            nested = true;
            n.notify("j", -1, "j", 1);
            // The inner pass cleared the flag: neither this second nested pass
            // nor the subscription after it is warned about.
            n.notifyAll("k", "k", 2);
            n.subscribe("j", logger(log, "j2"));
        }
    });
    n.subscribe("k", logger(log, "h3"));
    n.subscribe("j", logger(log, "j1"));

    testing::internal::CaptureStderr();
    n.notifyAll("k", "k", 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kNotifyWarning);
    // The outer pass calls h1 and h2, h2 runs the "j" pass and then a whole "k" pass with 2, and
    // only then does the outer pass resume with h3:k=1. j2 is missing because it joined after the
    // "j" pass had finished.
    EXPECT_EQ(log, Log({"h1:k=1", "h2:k=1", "j1:j=1", "h1:k=2", "h2:k=2", "h3:k=2", "h3:k=1"}));

    testing::internal::CaptureStderr();
    n.notifyAll("j", "j", 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(EventNotifier, NotifyAllFromAHandlerIsWarnedAndDelivered)
{
    Notifier n;
    Log log;
    // The warning text depends on the inner call, not the outer one: notifyAll inside notify
    // prints the notifyAll message.
    n.subscribe("k", [&](std::string, int) { n.notifyAll("j", "j", 2); });
    n.subscribe("j", logger(log, "j1"));
    testing::internal::CaptureStderr();
    n.notify("k", -1, "k", 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kNotifyAllWarning);
    EXPECT_EQ(log, Log({"j1:j=2"}));
}

TEST(EventNotifier, EachHandlerReceivesItsOwnCopyOfTheArguments)
{
    EventNotifier<int, std::string> n;
    std::vector<std::string> seen;
    // The first handler takes its argument by rvalue reference and moves it
    // away; the second must still receive the whole text.
    n.subscribe(1, [&](std::string&& s) { seen.push_back(std::move(s)); });
    n.subscribe(1, [&](std::string s) { seen.push_back(s); });
    // Moving a string this long takes its heap buffer away, so a handler that shared the first
    // one's argument would not see the text.
    const std::string text = "a text longer than any small-string buffer";
    n.notifyAll(1, text);
    n.notify(1, -1, text);
    // Two handlers in each of two passes give four entries, each with the full text.
    EXPECT_EQ(seen, std::vector<std::string>({text, text, text, text}));
}

TEST(EventNotifier, ErasingTheKeyDuringAPassEndsIt)
{
    Notifier n;
    Log log;
    n.subscribe("k", [&](std::string, int) {
        log.push_back("h1");
        // h2 disappears along with the key, so the pass must notice that its entry is gone instead
        // of stepping to the next handler.
        n.eraseEntry("k");
    });
    n.subscribe("k", logger(log, "h2"));
    n.notifyAll("k", "k", 1);
    EXPECT_EQ(log, Log({"h1"}));
    // Finishing the pass must not bring the erased key back.
    EXPECT_FALSE(n.hasEntry("k"));
}

namespace
{
enum class Key
{
    A = 1,
    B = 2
};

class Listener
{
public:
    Listener(std::string name, Log& log)
        : m_Name(std::move(name))
        , m_Log(log)
    {
    }
    virtual ~Listener() = default;

    // The middle word of the log entry tells which function was reached, so "base" would reveal
    // that the override had been missed.
    virtual void onEvent(Listener* sender, Key key) { m_Log.push_back(m_Name + ":base:" + std::to_string(int(key))); }
    void onConst(Listener*, Key key) const { m_Log.push_back(m_Name + ":const:" + std::to_string(int(key))); }

protected:
    std::string m_Name;
    Log& m_Log;
};

class DerivedListener : public Listener
{
public:
    using Listener::Listener;
    void onEvent(Listener*, Key key) override { m_Log.push_back(m_Name + ":derived:" + std::to_string(int(key))); }
};

/// Unsubscribes its handler in its destructor, as every subscriber must.
class Subscriber
{
public:
    Subscriber(EventNotifier<Key, Listener*, Key>& notifier, std::string name, Log& log)
        : m_Notifier(notifier)
        , m_Name(std::move(name))
        , m_Log(log)
    {
        // The slot calls back through this, so the object must stay at its address until the
        // destructor unsubscribes it.
        m_Id = m_Notifier.subscribe(Key::A, CREATE_SLOT(this, &Subscriber::onEvent));
    }
    // Uses the notifier by reference, so the notifier has to outlive its subscribers.
    ~Subscriber() { m_Notifier.unsubscribe(Key::A, m_Id); }
    void onEvent(Listener*, Key) { m_Log.push_back(m_Name); }

private:
    EventNotifier<Key, Listener*, Key>& m_Notifier;
    std::string m_Name;
    Log& m_Log;
    int m_Id = 0;
};
} // namespace

TEST(CreateSlot, CallsTheMemberFunctionWithVirtualDispatchInSubscriptionOrder)
{
    EventNotifier<Key, Listener*, Key> n;
    Log log;
    // Subscription order differs from the order of the objects in memory.
    DerivedListener listeners[2] = {{"first", log}, {"second", log}};
    // A base pointer paired with a base member pointer: the call must still reach the override,
    // logged as "second:derived:1".
    Listener* asBase = &listeners[1];
    n.subscribe(Key::A, CREATE_SLOT(asBase, &Listener::onEvent));
    n.subscribe(Key::A, CREATE_SLOT(&listeners[0], &Listener::onConst));
    n.subscribe(Key::B, CREATE_SLOT(&listeners[0], &DerivedListener::onEvent));
    // The first Key::A picks the handlers; nullptr and the second Key::A are the arguments they
    // receive.
    n.notify(Key::A, -1, nullptr, Key::A);
    n.notifyAll(Key::B, nullptr, Key::B);
    EXPECT_EQ(log, Log({"second:derived:1", "first:const:1", "first:derived:2"}));
}

TEST(EventNotifier, HandlersOfDestroyedObjectsAreNeverCalled)
{
    // Declared before the subscribers so that it is destroyed after them, as their destructors use
    // it.
    EventNotifier<Key, Listener*, Key> n;
    Log log;
    auto early = std::make_unique<Subscriber>(n, "early", log);
    auto late = std::make_unique<Subscriber>(n, "late", log);
    std::unique_ptr<Subscriber> victim;
    // Captures the still empty pointer by reference. The victim subscribes on the next line, so
    // its turn comes after this handler.
    n.subscribe(Key::A, [&](Listener*, Key) { victim.reset(); });
    victim = std::make_unique<Subscriber>(n, "victim", log);
    early.reset();

    // "victim" is destroyed by the handler before it, within the same pass.
    testing::internal::CaptureStderr();
    n.notifyAll(Key::A, nullptr, Key::A);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kUnsubscribeWarning);
    EXPECT_EQ(log, Log({"late"}));

    log.clear();
    late.reset();
    // Only the lambda is still subscribed, and resetting an already empty pointer does nothing.
    n.notifyAll(Key::A, nullptr, Key::A);
    EXPECT_TRUE(log.empty());
}

TEST(EventNotifier, DestroyingTheNotifierCallsNoHandler)
{
    int calls = 0;
    {
        // The inner scope destroys the notifier while calls is still alive to be checked.
        auto n = std::make_unique<EventNotifier<int, int>>();
        n->subscribe(1, [&](int) { ++calls; });
        n->subscribe(2, [&](int) { ++calls; });
    }
    EXPECT_EQ(calls, 0);
}

TEST(NotifierSubscription, EndsWithItsHolderInEitherOrder)
{
    Log log;
    Notifier n;
    n.subscribe("k", logger(log, "plain"));
    {
        Notifier::Subscription held(n, "k", logger(log, "held"));
        // The plain handler took id 1, so the held one shares the same per-key numbering and gets
        // 2.
        EXPECT_EQ(held.id(), 2);
        n.notifyAll("k", "k", 1);
    }
    n.notifyAll("k", "k", 2);
    EXPECT_EQ(log, Log({"plain:k=1", "held:k=1", "plain:k=2"}));

    // The notifier goes first: the subscription neither touches it nor says anything.
    auto early = std::make_unique<Notifier>();
    Notifier::Subscription orphan(*early, "k", logger(log, "orphan"));
    early.reset();
    testing::internal::CaptureStderr();
    orphan.reset();
    // -1 marks a holder without a subscription.
    EXPECT_EQ(orphan.id(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(NotifierSubscription, MovesCarryTheHandlerAndTheIdSkipsIt)
{
    Log log;
    Notifier n;
    Notifier::Subscription first(n, "k", logger(log, "a"));
    Notifier::Subscription second(n, "k", logger(log, "b"));

    // Moved into a new holder: still subscribed once, the source holds nothing.
    Notifier::Subscription moved(std::move(first));
    EXPECT_EQ(first.id(), -1);
    EXPECT_EQ(moved.id(), 1);
    // Resetting the emptied source must not unsubscribe the handler that now belongs to moved.
    first.reset();
    n.notify("k", moved.id(), "k", 1);
    EXPECT_EQ(log, Log({"b:k=1"}));

    // Moved over a live subscription: that one is unsubscribed.
    log.clear();
    // second held id 2 for "b". The assignment ends that subscription and takes over id 1, so only
    // "a" answers the next pass.
    second = std::move(moved);
    EXPECT_EQ(second.id(), 1);
    n.notifyAll("k", "k", 2);
    EXPECT_EQ(log, Log({"a:k=2"}));

    // Held in a growing vector: each element keeps its own handler.
    std::vector<Notifier::Subscription> many;
    // No space is reserved, so the vector reallocates as it grows and moves its elements.
    for (int i = 0; i < 5; ++i)
        many.emplace_back(n, "m", logger(log, "m" + std::to_string(i)));
    // Erasing moves m3 and m4 over m1 and m2, which ends those two subscriptions; the moved-from
    // elements at the tail are destroyed holding nothing.
    many.erase(many.begin() + 1, many.begin() + 3);
    log.clear();
    n.notifyAll("m", "m", 3);
    EXPECT_EQ(log, Log({"m0:m=3", "m3:m=3", "m4:m=3"}));
}

TEST(NotifierSubscription, EndingDuringADeliveryActsAtOnceWithTheWarning)
{
    Log log;
    Notifier n;
    // Declared ahead of the first subscription because that handler captures it by reference; it
    // is filled in afterwards so that its turn comes second.
    std::unique_ptr<Notifier::Subscription> second;
    Notifier::Subscription first(n, "k", [&](std::string, int) {
        log.push_back("first");
        second.reset();
    });
    second = std::make_unique<Notifier::Subscription>(n, "k", logger(log, "second"));
    // The first handler ends the second's subscription before its turn.
    testing::internal::CaptureStderr();
    n.notifyAll("k", "k", 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kUnsubscribeWarning);
    EXPECT_EQ(log, Log({"first"}));
    testing::internal::CaptureStderr();
    // second is already empty here, so the handler's reset has nothing to end and no warning
    // appears. The log was not cleared, hence two entries.
    n.notifyAll("k", "k", 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(log, Log({"first", "first"}));
}
