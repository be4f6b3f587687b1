/*
 * Tests SessionManager on the same fake-ssh fixture: opening sessions for profiles, tracking the
 * active session id and its change signal, closing one session or all of a profile's, and
 * releasing everything at the end. openSession adds a session, makes it active and leaves
 * connecting to the event loop. Closing disconnects sessions, which shows in the audit log, and
 * moves the active id to the last remaining session. The fixture counts activeSessionIdChanged
 * emissions, and TearDown destroys the manager before the base fixture tears down.
 */
#include "SessionTestSupport.h"
#include "corvane/session/SessionManager.h"
#include <algorithm>

namespace corvane {
namespace {

using namespace corvane::testing;

class SessionManagerTest : public FakeSshTest {
protected:
    void SetUp() override
    {
        FakeSshTest::SetUp();
        manager = std::make_unique<SessionManager>(configuration);
        // Connected in SetUp, so every emission is counted, including the one caused by the first
        // openSession.
        QObject::connect(manager.get(), &SessionManager::activeSessionIdChanged, [this] { ++activeChanges; });
    }

    void TearDown() override
    {
        // Destroyed before the base TearDown, so any sessions it still holds are ended while the
        // fixture is still set up.
        manager.reset();
        FakeSshTest::TearDown();
    }

    std::unique_ptr<SessionManager> manager;
    int activeChanges = 0;
};

TEST_F(SessionManagerTest, OpeningAProfileTwiceGivesTwoSessionsAndTheSecondIsActive)
{
    auto profile = profileFor("h");
    auto first = manager->openSession(profile);
    auto second = manager->openSession(profile);
    EXPECT_NE(first, second);
    EXPECT_EQ(manager->sessions(), (std::vector{first, second}));
    EXPECT_EQ(manager->activeSessionId(), second->id());
    // Filtering by profile keeps the opening order; a different profile matches none.
    EXPECT_EQ(manager->sessions(*profile), (std::vector{first, second}));
    EXPECT_TRUE(manager->sessions(*profileFor("other")).empty());
    // The sessions connect from the event loop, not inside openSession.
    EXPECT_EQ(first->state(), SessionState::idle());
    // Each asks ssh for its settings first, so either may connect first.
    ASSERT_TRUE(waitUntil([&] {
        return first->state().is(SessionState::Case::connected) &&
               second->state().is(SessionState::Case::connected);
    }));
    // Ends both sessions so the test leaves no child running.
    manager->closeSessions(*profile);
}

TEST_F(SessionManagerTest, ClosingMovesTheActiveSessionToTheLastRemaining)
{
    auto profile = profileFor("h");
    auto a = manager->openSession(profile);
    auto b = manager->openSession(profile);
    auto c = manager->openSession(profile);
    manager->setActiveSessionId(b->id());

    manager->closeSession(a); // not active: stays
    EXPECT_EQ(manager->activeSessionId(), b->id());
    manager->closeSession(b); // active: the last one remaining takes over
    EXPECT_EQ(manager->activeSessionId(), c->id());
    manager->closeSession(c);
    EXPECT_FALSE(manager->activeSessionId().has_value());
    EXPECT_TRUE(manager->sessions().empty());
    // A closed session is disconnected even though the test still holds a pointer to it.
    EXPECT_EQ(a->state(), SessionState::disconnected());
}

TEST_F(SessionManagerTest, ClosedSessionNeverConnects)
{
    auto session = manager->openSession(profileFor("h"));
    manager->closeSession(session);
    spinFor(200);
    EXPECT_EQ(session->state(), SessionState::disconnected());
    // Closing before the loop runs stops the queued connect, so no ssh pid is ever recorded.
    EXPECT_TRUE(recorded("pids").isEmpty());
}

TEST_F(SessionManagerTest, ClosingAProfilesSessionsDisconnectsEachAndKeepsOthers)
{
    auto profile = profileFor("h");
    auto other = profileFor("o");
    manager->closeSessions(*profile); // none yet: nothing happens
    EXPECT_TRUE(audit.entries.empty());

    auto kept = manager->openSession(other);
    for (int i = 0; i < 3; ++i) {
        manager->openSession(profile);
    }
    ASSERT_TRUE(waitUntil([&] {
        return std::ranges::all_of(manager->sessions(), [](const auto &session) {
            return session->state().is(SessionState::Case::connected);
        });
    }));
    audit.entries.clear();
    manager->closeSessions(*profile);
    // One close entry for each of the profile's three sessions. The other profile's session stays
    // and, as the last remaining, becomes active.
    EXPECT_EQ(audit.actions(), QStringList(3, "SSH connection closed"));
    EXPECT_EQ(manager->sessions(), std::vector{kept});
    EXPECT_EQ(manager->activeSessionId(), kept->id());
    manager->closeSession(kept);
}

TEST_F(SessionManagerTest, SessionsOfAProfileMatchByStoredIdNotObject)
{
    auto profile = profileFor("h");
    auto session = manager->openSession(profile);
    // Another object for the same record (as a second context would make) finds it too.
    auto sameRecord = ServerProfile::fromStoreRow(profile->storeRow());
    ASSERT_NE(sameRecord, nullptr);
    EXPECT_EQ(manager->sessions(*sameRecord), std::vector{session});
    manager->closeSessions(*sameRecord);
    EXPECT_TRUE(manager->sessions().empty());
}

TEST_F(SessionManagerTest, SettingTheSameActiveSessionNotifiesNobody)
{
    auto session = manager->openSession(profileFor("h"));
    // openSession itself changed the active id once; setting the same id again adds nothing.
    EXPECT_EQ(activeChanges, 1);
    manager->setActiveSessionId(session->id());
    EXPECT_EQ(activeChanges, 1);
    manager->setActiveSessionId(std::nullopt);
    manager->setActiveSessionId(std::nullopt);
    // Clearing to nullopt notifies once, and clearing again does not.
    EXPECT_EQ(activeChanges, 2);
    manager->closeSession(session);
}

// At the application's end, after quit disconnected every session: each goes, its ssh ended, with
// no second closing entry in the audit trail.
TEST_F(SessionManagerTest, ReleasingAtTheEndFreesEverySessionWithoutAnotherAuditEntry)
{
    auto profile = profileFor("h");
    std::weak_ptr<SSHSession> first = manager->openSession(profile);
    std::weak_ptr<SSHSession> second = manager->openSession(profile);
    ASSERT_TRUE(waitUntil([&] { return second.lock()->state().is(SessionState::Case::connected); }));
    // Does what quit does: every session is disconnected before the release.
    for (const auto &session : manager->sessions()) {
        session->disconnect();
    }
    const QStringList actionsAtQuit = audit.actions();
    int listChanges = 0;
    QObject::connect(manager.get(), &SessionManager::sessionsChanged, [&] { ++listChanges; });

    // Once the manager drops its references, the weak pointers expire, showing nothing else keeps
    // these sessions alive.
    manager->releaseSessions();
    EXPECT_TRUE(manager->sessions().empty());
    EXPECT_FALSE(manager->activeSessionId().has_value());
    // One sessionsChanged for the whole release, not one per session.
    EXPECT_EQ(listChanges, 1);
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(second.expired());
    // The sessions were already disconnected, so releasing them adds no audit entry.
    EXPECT_EQ(audit.actions(), actionsAtQuit);
    manager->releaseSessions(); // nothing left: no change to tell
    EXPECT_EQ(listChanges, 1);
}

TEST(SessionManagerShared, IsOneInstanceThatStartsEmpty)
{
    // Every call returns the same instance.
    EXPECT_EQ(&SessionManager::shared(), &SessionManager::shared());
    // These tests use their own manager, so the shared one is still empty.
    EXPECT_TRUE(SessionManager::shared().sessions().empty());
    EXPECT_FALSE(SessionManager::shared().activeSessionId().has_value());
}

} // namespace
} // namespace corvane
