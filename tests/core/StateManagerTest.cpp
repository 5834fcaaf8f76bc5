/*
 * Checks how features switch one another on and off through StateManager, and how the
 * FeatureStates records it hands out stay in step with it. Most tests build a Module, which
 * registers a fixed feature table in a manager and records announcements as text, so an expected
 * log states both what happened and in which order. Defaults are active from registration, give
 * way to features that conflict with them and return when the manager re-evaluates them. The
 * larger switching test runs a table of scripts, each a setup, an action, the exact log and the
 * features active afterwards. The remaining tests cover queries, registration, removal, switching
 * through a record, calls made from inside handlers, and records that outlive their manager.
 */
#include "shell/core/StateManager.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Log = std::vector<std::string>;
using Names = std::vector<std::string>;

// Gives the spelling that the expected logs use, so changing a string here breaks the log
// comparisons.
const char* text(FeatureState state)
{
    switch (state)
    {
    case FeatureState::ACTIVATED:
        return "ACTIVATED";
    case FeatureState::DEACTIVATED:
        return "DEACTIVATED";
    case FeatureState::ENABLED:
        return "ENABLED";
    case FeatureState::DISABLED:
        return "DISABLED";
    }
    // Reached only by a value outside the four enumerators. The "?" then shows up as a mismatch in
    // the compared log.
    return "?";
}

// One row of the feature table. The restrictions reach the manager only when isDefault is false,
// because addDefaultFeature takes just a name; a list on a default row would be read by
// expectConsistent alone.
struct Registration
{
    const char* name;
    bool isDefault;
    Names restrictions;
};

// The features of a visualization module, in the order its components
// register them; "2DSLICE_TO_3DCLIPPING_SYNC" comes last, once all views exist.
const std::vector<Registration> kSystemFeatures = {
    {"MOVABLE_CURSOR", true, {}},
    {"LOCKED_CURSOR", false, {}},
    {"2D_SLICE", true, {}},
    {"2D_TRANSFORMATION", true, {}},
    {"3D_TRANSFORMATION", true, {}},
    {"SLICE_SYNCRONIZER", false, {""}},
    {"MULTIPLANAR",
     false,
     {"2D_SLICE", "2D_TRANSFORMATION", "MOVABLE_CURSOR", "LOCKED_CURSOR", "SLICE_SYNCRONIZER",
      "2DSLICE_TO_3DCLIPPING_SYNC", "HIGHLIGHTED_3D_PLANE"}},
    {"3D_CLIPPING", false, {"2DSLICE_TO_3DCLIPPING_SYNC", "2D_SLICE", "MULTIPLANAR"}},
    {"CR", false, {"3D_CLIPPING", "2DSLICE_TO_3DCLIPPING_SYNC"}},
    {"CR_SLICE_SELECTION", false, {}},
    {"CR_POINT_SELECTION", false, {}},
    {"CR_PAINTING", false, {"MOVABLE_CURSOR"}},
    {"HIGHLIGHTED_3D_PLANE", false, {"CR", "3D_CLIPPING", "MULTIPLANAR", "2DSLICE_TO_3DCLIPPING_SYNC"}},
    {"ROI", false, {"MULTIPLANAR"}},
    {"WINDOWING_TF", false, {"2D_TRANSFORMATION", "MULTIPLANAR", "ROI", "MOVABLE_CURSOR"}},
    {"2DSLICE_TO_3DCLIPPING_SYNC", true, {}},
};

// Must keep the relative order of kSystemFeatures: active() reports in table order and the vectors
// are compared element by element.
const Names kDefaults = {"MOVABLE_CURSOR", "2D_SLICE", "2D_TRANSFORMATION", "3D_TRANSFORMATION",
                         "2DSLICE_TO_3DCLIPPING_SYNC"};

/// A manager holding the system's features, with a recorder subscribed to
/// each that logs "<feature> <state>".
struct Module
{
    // The recorders subscribed here hold a pointer to this Module, so a copied or moved Module
    // would leave its manager logging into the old object. Tests therefore construct one in place
    // and keep it there.
    StateManager manager;
    Log log;
    std::map<std::string, int> recorderIds;

    Module()
    {
        for (const Registration& r : kSystemFeatures)
        {
            // Restricted features start inactive, while a default becomes active as soon as it is
            // added. The result is kept so that a duplicate name in the table fails here, with the
            // name in the message.
            const bool added =
                r.isDefault ? manager.addDefaultFeature(r.name) : manager.addStateWithRestrictions(r.name, r.restrictions);
            EXPECT_TRUE(added) << r.name;
        }
        // Subscribing waits until every feature is registered, which keeps the activations caused
        // by registration out of the log. The recorder gets the first id of its feature, so a
        // subscription added later by a test is heard after it.
        for (const Registration& r : kSystemFeatures)
            recorderIds[r.name] = manager.subscribe(r.name, recorder(""));
    }

    // Builds a handler that appends to this Module's log. The prefix tells a second subscriber of
    // the same feature apart: "caller:" yields "caller:ROI DEACTIVATED" next to the plain "ROI
    // DEACTIVATED".
    StateManager::Handler recorder(std::string prefix)
    {
        return [this, prefix](std::string name, FeatureState state) { log.push_back(prefix + name + " " + text(state)); };
    }

    // Walks the table rather than asking the manager for a list, so the result is in registration
    // order whatever the order of activation. A feature that is not in the table does not appear.
    Names active() const
    {
        Names names;
        for (const Registration& r : kSystemFeatures)
            if (manager.isActivated(r.name))
                names.push_back(r.name);
        return names;
    }

    /// The lists and the records agree, no feature is active and disabled,
    /// and no two active features conflict.
    void expectConsistent()
    {
        // Restrictions are written on one side only, for example ROI lists MULTIPLANAR but not the
        // reverse. Visiting every row still finds such a pair, because the row that holds the
        // entry is checked when its own turn comes.
        for (const Registration& r : kSystemFeatures)
        {
            SCOPED_TRACE(r.name);
            const std::shared_ptr<FeatureStates> state = manager.getStatesOf(r.name);
            // ASSERT_TRUE returns from the function on failure, which keeps the lines below from
            // dereferencing a null record. It needs a function returning void.
            ASSERT_TRUE(state);
            EXPECT_EQ(state->isActivated(), manager.isActivated(r.name));
            EXPECT_EQ(state->isEnabled(), manager.isEnabled(r.name));
            EXPECT_FALSE(manager.isActivated(r.name) && !manager.isEnabled(r.name));
            if (manager.isActivated(r.name))
            {
                // Entries that name no registered feature, such as the empty one of
                // SLICE_SYNCRONIZER, pass, since isActivated is false for an unknown name.
                for (const std::string& other : r.restrictions)
                    EXPECT_FALSE(manager.isActivated(other)) << r.name << " is active with " << other;
            }
        }
    }
};

// Builds an expected active list in table order, so callers may give names in any order. With left
// {"MOVABLE_CURSOR"} and added {"CR_PAINTING"} it yields 2D_SLICE, 2D_TRANSFORMATION,
// 3D_TRANSFORMATION, CR_PAINTING, 2DSLICE_TO_3DCLIPPING_SYNC.
Names defaultsWithout(const Names& left, const Names& added = {})
{
    Names names;
    for (const Registration& r : kSystemFeatures)
    {
        const bool isLeftOut = std::find(left.begin(), left.end(), r.name) != left.end();
        const bool isAdded = std::find(added.begin(), added.end(), r.name) != added.end();
        // A name in added is kept even if it is also in left, and a non-default name in left has
        // no effect.
        if ((r.isDefault && !isLeftOut) || isAdded)
            names.push_back(r.name);
    }
    return names;
}
} // namespace

TEST(StateManager, SystemFeaturesStartWithTheFiveDefaultsActive)
{
    Module module;
    EXPECT_EQ(module.active(), kDefaults);
    EXPECT_TRUE(module.log.empty());
    // Ids are counted per feature, not across the manager, so the first subscription to each of
    // them gets 1.
    for (const auto& [name, id] : module.recorderIds)
        EXPECT_EQ(id, 1) << name;
    module.expectConsistent();
}

TEST(StateManager, ScriptedSwitchingProducesTheExactAnnouncementLogs)
{
    using Script = std::function<void(Module&, std::map<std::string, int>&)>;
    // Both scripts receive the same Module and the same id map, which is how a subscription id
    // obtained in setup reaches the action. Only what the action announces is compared with
    // expected.
    struct Case
    {
        const char* what;
        Script setup;
        Script action;
        Log expected;
        Names activeAfter;
    };
    const Script nothing = [](Module&, std::map<std::string, int>&) {};
    // Returns a script that activates one feature. The name is captured by value because the
    // script runs long after this call has returned. The id -1 belongs to no subscriber, so nobody
    // is spared the announcement.
    auto activate = [](std::string name) {
        return [name](Module& m, std::map<std::string, int>&) { m.manager.activateFeature(name, -1); };
    };

    const std::vector<Case> cases = {
        {"MULTIPLANAR displaces the defaults of its list, in list order",
         nothing,
         activate("MULTIPLANAR"),
         {"2D_SLICE DEACTIVATED", "2D_TRANSFORMATION DEACTIVATED", "MOVABLE_CURSOR DEACTIVATED",
          "2DSLICE_TO_3DCLIPPING_SYNC DEACTIVATED", "MULTIPLANAR ACTIVATED"},
         {"3D_TRANSFORMATION", "MULTIPLANAR"}},
        {"deactivating MULTIPLANAR brings the four back in registration order",
         activate("MULTIPLANAR"),
         [](Module& m, auto&) { m.manager.deactivateFeature("MULTIPLANAR", -1, true); },
         {"MULTIPLANAR DEACTIVATED", "MOVABLE_CURSOR ACTIVATED", "2D_SLICE ACTIVATED", "2D_TRANSFORMATION ACTIVATED",
          "2DSLICE_TO_3DCLIPPING_SYNC ACTIVATED"},
         kDefaults},
        {"deactivating MULTIPLANAR without re-evaluation leaves the defaults off",
         activate("MULTIPLANAR"),
         [](Module& m, auto&) { m.manager.deactivateFeature("MULTIPLANAR", -1, false); },
         {"MULTIPLANAR DEACTIVATED"},
         {"3D_TRANSFORMATION"}},
        {"3D_CLIPPING displaces the defaults it lists",
         nothing,
         activate("3D_CLIPPING"),
         {"2DSLICE_TO_3DCLIPPING_SYNC DEACTIVATED", "2D_SLICE DEACTIVATED", "3D_CLIPPING ACTIVATED"},
         {"MOVABLE_CURSOR", "2D_TRANSFORMATION", "3D_TRANSFORMATION", "3D_CLIPPING"}},
        {"a default listed by the active 3D_CLIPPING displaces it and spares only the caller",
         [](Module& m, auto& ids) {
             // 3D_CLIPPING goes first so that 2D_SLICE is off and can be activated by the action.
             // The new subscription has id 2, after the recorder's 1; passing it leaves
             // "caller:2D_SLICE ACTIVATED" out of the log while the recorder still hears the
             // change.
             m.manager.activateFeature("3D_CLIPPING", -1);
             ids["caller"] = m.manager.subscribe("2D_SLICE", m.recorder("caller:"));
         },
         [](Module& m, auto& ids) { m.manager.activateFeature("2D_SLICE", ids["caller"]); },
         {"3D_CLIPPING DEACTIVATED", "2D_SLICE ACTIVATED", "2DSLICE_TO_3DCLIPPING_SYNC ACTIVATED"},
         kDefaults},
        {"the caller's id spares it only the named feature, not the consequences",
         [](Module& m, auto& ids) {
             // Both subscriptions get id 2, because each feature already has its recorder as 1.
             // The action passes 2 for 3D_CLIPPING, yet subscriber 2 of 2D_SLICE is still told: an
             // id counts only for the feature named in the call.
             ids["caller"] = m.manager.subscribe("3D_CLIPPING", m.recorder("caller:"));
             m.manager.subscribe("2D_SLICE", m.recorder("caller:"));
         },
         [](Module& m, auto& ids) { m.manager.activateFeature("3D_CLIPPING", ids["caller"]); },
         {"2DSLICE_TO_3DCLIPPING_SYNC DEACTIVATED", "2D_SLICE DEACTIVATED", "caller:2D_SLICE DEACTIVATED",
          "3D_CLIPPING ACTIVATED"},
         {"MOVABLE_CURSOR", "2D_TRANSFORMATION", "3D_TRANSFORMATION", "3D_CLIPPING"}},
        {"an active feature listing MULTIPLANAR goes first",
         activate("ROI"),
         activate("MULTIPLANAR"),
         {"ROI DEACTIVATED", "2D_SLICE DEACTIVATED", "2D_TRANSFORMATION DEACTIVATED", "MOVABLE_CURSOR DEACTIVATED",
          "2DSLICE_TO_3DCLIPPING_SYNC DEACTIVATED", "MULTIPLANAR ACTIVATED"},
         {"3D_TRANSFORMATION", "MULTIPLANAR"}},
        {"WINDOWING_TF displaces ROI among the entries of its own list",
         activate("ROI"),
         activate("WINDOWING_TF"),
         {"2D_TRANSFORMATION DEACTIVATED", "ROI DEACTIVATED", "MOVABLE_CURSOR DEACTIVATED", "WINDOWING_TF ACTIVATED"},
         {"2D_SLICE", "3D_TRANSFORMATION", "WINDOWING_TF", "2DSLICE_TO_3DCLIPPING_SYNC"}},
        {"ROI displaces WINDOWING_TF, which lists it, and the defaults come back",
         activate("WINDOWING_TF"),
         activate("ROI"),
         {"WINDOWING_TF DEACTIVATED", "ROI ACTIVATED", "MOVABLE_CURSOR ACTIVATED", "2D_TRANSFORMATION ACTIVATED"},
         defaultsWithout({}, {"ROI"})},
        {"a feature found twice is deactivated once",
         activate("HIGHLIGHTED_3D_PLANE"),
         activate("MULTIPLANAR"),
         {"HIGHLIGHTED_3D_PLANE DEACTIVATED", "2D_SLICE DEACTIVATED", "2D_TRANSFORMATION DEACTIVATED",
          "MOVABLE_CURSOR DEACTIVATED", "MULTIPLANAR ACTIVATED"},
         {"3D_TRANSFORMATION", "MULTIPLANAR"}},
        {"HIGHLIGHTED_3D_PLANE displaces CR and keeps the sync default off",
         activate("CR"),
         activate("HIGHLIGHTED_3D_PLANE"),
         {"CR DEACTIVATED", "HIGHLIGHTED_3D_PLANE ACTIVATED"},
         defaultsWithout({"2DSLICE_TO_3DCLIPPING_SYNC"}, {"HIGHLIGHTED_3D_PLANE"})},
        {"CR_PAINTING displaces the movable cursor",
         nothing,
         activate("CR_PAINTING"),
         {"MOVABLE_CURSOR DEACTIVATED", "CR_PAINTING ACTIVATED"},
         defaultsWithout({"MOVABLE_CURSOR"}, {"CR_PAINTING"})},
        {"LOCKED_CURSOR conflicts with nothing, so the movable cursor stays",
         nothing,
         activate("LOCKED_CURSOR"),
         {"LOCKED_CURSOR ACTIVATED"},
         defaultsWithout({}, {"LOCKED_CURSOR"})},
        {"an empty restriction matches no feature; MULTIPLANAR displaces the synchronizer",
         activate("SLICE_SYNCRONIZER"),
         activate("MULTIPLANAR"),
         {"2D_SLICE DEACTIVATED", "2D_TRANSFORMATION DEACTIVATED", "MOVABLE_CURSOR DEACTIVATED",
          "SLICE_SYNCRONIZER DEACTIVATED", "2DSLICE_TO_3DCLIPPING_SYNC DEACTIVATED", "MULTIPLANAR ACTIVATED"},
         {"3D_TRANSFORMATION", "MULTIPLANAR"}},
        {"deactivating a default never re-evaluates the defaults",
         nothing,
         [](Module& m, auto&) { m.manager.deactivateFeature("2D_SLICE", -1, true); },
         {"2D_SLICE DEACTIVATED"},
         defaultsWithout({"2D_SLICE"})},
        {"a default switched off comes back at the next re-evaluation",
         [](Module& m, auto&) { m.manager.deactivateFeature("2D_SLICE", -1, true); },
         [](Module& m, auto&) {
             // Activating LOCKED_CURSOR displaces nothing and leaves 2D_SLICE off. It is the
             // deactivation of this non-default feature, with re-evaluation requested, that brings
             // 2D_SLICE back, so its line comes last in the log.
             m.manager.activateFeature("LOCKED_CURSOR", -1);
             m.manager.deactivateFeature("LOCKED_CURSOR", -1, true);
         },
         {"LOCKED_CURSOR ACTIVATED", "LOCKED_CURSOR DEACTIVATED", "2D_SLICE ACTIVATED"},
         kDefaults},
        {"disabling an active default: deactivated, disabled, not brought back",
         nothing,
         [](Module& m, auto&) {
             // The disable re-evaluates the defaults but passes over the one just disabled, and
             // the activation that follows is ignored. The log therefore ends at DISABLED.
             m.manager.disableFeature("MOVABLE_CURSOR", -1);
             m.manager.activateFeature("MOVABLE_CURSOR", -1);
         },
         {"MOVABLE_CURSOR DEACTIVATED", "MOVABLE_CURSOR DISABLED"},
         defaultsWithout({"MOVABLE_CURSOR"})},
        {"disabling an active restricted feature brings back what it blocked before DISABLED",
         activate("3D_CLIPPING"),
         [](Module& m, auto&) { m.manager.disableFeature("3D_CLIPPING", -1); },
         {"3D_CLIPPING DEACTIVATED", "2D_SLICE ACTIVATED", "2DSLICE_TO_3DCLIPPING_SYNC ACTIVATED",
          "3D_CLIPPING DISABLED"},
         kDefaults},
        {"disabling spares the caller its DISABLED announcement, not the DEACTIVATED one",
         [](Module& m, auto& ids) {
             // ROI must be active before the disable, otherwise there would be no DEACTIVATED step
             // to hear. That step is a consequence of the request, so the caller's id does not
             // silence it.
             m.manager.activateFeature("ROI", -1);
             ids["caller"] = m.manager.subscribe("ROI", m.recorder("caller:"));
         },
         [](Module& m, auto& ids) { m.manager.disableFeature("ROI", ids["caller"]); },
         {"ROI DEACTIVATED", "caller:ROI DEACTIVATED", "ROI DISABLED"},
         kDefaults},
        {"a disabled restricted feature cannot be activated",
         nothing,
         [](Module& m, auto&) {
             // CR is inactive here, so disabling it announces DISABLED without a DEACTIVATED
             // before it.
             m.manager.disableFeature("CR", -1);
             m.manager.activateFeature("CR", -1);
         },
         {"CR DISABLED"},
         kDefaults},
        {"every disable re-evaluates the defaults",
         [](Module& m, auto&) { m.manager.deactivateFeature("2D_SLICE", -1, true); },
         [](Module& m, auto&) { m.manager.disableFeature("CR", -1); },
         {"CR DISABLED", "2D_SLICE ACTIVATED"},
         kDefaults},
        {"a default disabled while blocked stays off when its blocker goes",
         [](Module& m, auto&) {
             // 2D_SLICE is already off when it is disabled, and the re-evaluation that follows
             // changes nothing because MULTIPLANAR still blocks the other displaced defaults. When
             // MULTIPLANAR goes, three of the four return.
             m.manager.activateFeature("MULTIPLANAR", -1);
             m.manager.disableFeature("2D_SLICE", -1);
         },
         [](Module& m, auto&) { m.manager.deactivateFeature("MULTIPLANAR", -1, true); },
         {"MULTIPLANAR DEACTIVATED", "MOVABLE_CURSOR ACTIVATED", "2D_TRANSFORMATION ACTIVATED",
          "2DSLICE_TO_3DCLIPPING_SYNC ACTIVATED"},
         defaultsWithout({"2D_SLICE"})},
        {"enabling a default with re-evaluation activates it",
         [](Module& m, auto&) { m.manager.disableFeature("MOVABLE_CURSOR", -1); },
         [](Module& m, auto&) { m.manager.enableFeature("MOVABLE_CURSOR", -1, true); },
         {"MOVABLE_CURSOR ENABLED", "MOVABLE_CURSOR ACTIVATED"},
         kDefaults},
        {"enabling a default without re-evaluation leaves it off",
         [](Module& m, auto&) { m.manager.disableFeature("MOVABLE_CURSOR", -1); },
         [](Module& m, auto&) { m.manager.enableFeature("MOVABLE_CURSOR", -1, false); },
         {"MOVABLE_CURSOR ENABLED"},
         defaultsWithout({"MOVABLE_CURSOR"})},
        {"enabling a blocked default announces ENABLED only",
         [](Module& m, auto&) {
             // Disabling first means MULTIPLANAR finds 2D_SLICE already off. When the action
             // enables it with re-evaluation, the active MULTIPLANAR still lists it, so ENABLED is
             // not followed by ACTIVATED.
             m.manager.disableFeature("2D_SLICE", -1);
             m.manager.activateFeature("MULTIPLANAR", -1);
         },
         [](Module& m, auto&) { m.manager.enableFeature("2D_SLICE", -1, true); },
         {"2D_SLICE ENABLED"},
         {"3D_TRANSFORMATION", "MULTIPLANAR"}},
        {"enabling a restricted feature announces ENABLED and leaves it inactive",
         [](Module& m, auto&) { m.manager.disableFeature("CR", -1); },
         [](Module& m, auto&) { m.manager.enableFeature("CR", -1, true); },
         {"CR ENABLED"},
         kDefaults},
        {"enabling spares the caller",
         [](Module& m, auto& ids) {
             // The recorder holds id 1 and this subscription id 2. Passing 2 to enableFeature
             // drops the "caller:CR ENABLED" line that would otherwise follow "CR ENABLED".
             m.manager.disableFeature("CR", -1);
             ids["caller"] = m.manager.subscribe("CR", m.recorder("caller:"));
         },
         [](Module& m, auto& ids) { m.manager.enableFeature("CR", ids["caller"], true); },
         {"CR ENABLED"},
         kDefaults},
        {"requests with nothing to do announce nothing",
         [](Module& m, auto&) {
             // Leaves ROI disabled and 3D_CLIPPING active, the states that the action's requests
             // then run into. The two defaults that are off are both blocked by 3D_CLIPPING, so
             // re-evaluating them cannot add a line either.
             m.manager.disableFeature("ROI", -1);
             m.manager.activateFeature("3D_CLIPPING", -1);
         },
         [](Module& m, auto&) {
             // CR_REG_DIFF is not in the table, so these four calls name an unknown feature. They
             // must also write nothing to stderr, unlike getStatesOf, which reports an unknown
             // name.
             m.manager.activateFeature("CR_REG_DIFF", -1);
             m.manager.disableFeature("CR_REG_DIFF", -1);
             m.manager.deactivateFeature("CR_REG_DIFF", -1, true);
             m.manager.enableFeature("CR_REG_DIFF", -1, true);
             // From here on the features exist but the request changes nothing: already active,
             // disabled and so not activatable, already disabled, already inactive, already
             // enabled.
             m.manager.activateFeature("3D_CLIPPING", -1);
             m.manager.activateFeature("ROI", -1);
             m.manager.disableFeature("ROI", -1);
             m.manager.deactivateFeature("CR", -1, true);
             m.manager.enableFeature("WINDOWING_TF", -1, true);
         },
         {},
         {"MOVABLE_CURSOR", "2D_TRANSFORMATION", "3D_TRANSFORMATION", "3D_CLIPPING"}},
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh Module for each case keeps subscriptions, disabled marks and ids from leaking
        // into the next one.
        Module module;
        std::map<std::string, int> ids;
        // The capture spans setup and action, so a warning from either fails the case.
        // GetCapturedStderr ends it, and must run before the next round, since GoogleTest allows
        // one stderr capture at a time.
        testing::internal::CaptureStderr();
        c.setup(module, ids);
        // Drops what setup announced; expected describes the action alone.
        module.log.clear();
        c.action(module, ids);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(module.log, c.expected);
        EXPECT_EQ(module.active(), c.activeAfter);
        module.expectConsistent();
    }
}

TEST(StateManager, ConflictsAreReadInBothDirectionsInDeactivationOrder)
{
    Module module;
    StateManager& m = module.manager;
    // MULTIPLANAR is not active itself, so the query shows what activating it would displace. The
    // result follows the order of its restriction list, which starts with 2D_SLICE, not the table,
    // which starts with MOVABLE_CURSOR.
    EXPECT_EQ(m.findActivatedConflictingFeatures("MULTIPLANAR"),
              Names({"2D_SLICE", "2D_TRANSFORMATION", "MOVABLE_CURSOR", "2DSLICE_TO_3DCLIPPING_SYNC"}));
    EXPECT_TRUE(m.findActivatedConflictingFeatures("LOCKED_CURSOR").empty());
    // Several features list 2D_SLICE, but none of them is active, and a default has no list of its
    // own.
    EXPECT_TRUE(m.findActivatedConflictingFeatures("2D_SLICE").empty());
    EXPECT_TRUE(m.findActivatedConflictingFeatures("unknown").empty());

    // This displaces 2DSLICE_TO_3DCLIPPING_SYNC, which is why it is missing from the next result.
    // HIGHLIGHTED_3D_PLANE appears twice there: first as an active feature that lists MULTIPLANAR,
    // then as an entry of MULTIPLANAR's own list. The query keeps the duplicate.
    m.activateFeature("HIGHLIGHTED_3D_PLANE", -1);
    EXPECT_EQ(m.findActivatedConflictingFeatures("MULTIPLANAR"),
              Names({"HIGHLIGHTED_3D_PLANE", "2D_SLICE", "2D_TRANSFORMATION", "MOVABLE_CURSOR", "HIGHLIGHTED_3D_PLANE"}));
    // A default feature conflicts through the active features that list it.
    EXPECT_EQ(m.findActivatedConflictingFeatures("2DSLICE_TO_3DCLIPPING_SYNC"), Names({"HIGHLIGHTED_3D_PLANE"}));
}

TEST(StateManager, RegistrationQueriesAndSubscription)
{
    StateManager m;
    EXPECT_TRUE(m.addStateWithRestrictions("ROI", {"MULTIPLANAR"}));
    // A name can be registered once, whichever of the two calls registers it; the second attempt
    // returns false and changes nothing.
    EXPECT_FALSE(m.addStateWithRestrictions("ROI", {"2D_SLICE"}));
    EXPECT_FALSE(m.addDefaultFeature("ROI"));
    EXPECT_TRUE(m.addDefaultFeature("2D_SLICE"));
    EXPECT_FALSE(m.addDefaultFeature("2D_SLICE"));
    EXPECT_FALSE(m.addStateWithRestrictions("2D_SLICE", {}));
    // The empty list means that a conflict found for MULTIPLANAR below can come only from ROI's
    // list.
    EXPECT_TRUE(m.addStateWithRestrictions("MULTIPLANAR", {}));

    // The first restriction list stays: ROI still conflicts with MULTIPLANAR only.
    m.activateFeature("ROI", -1);
    // Had the rejected list {"2D_SLICE"} replaced the first, activating ROI would have switched
    // this default off.
    EXPECT_TRUE(m.isActivated("2D_SLICE"));
    EXPECT_EQ(m.findActivatedConflictingFeatures("MULTIPLANAR"), Names({"ROI"}));

    EXPECT_TRUE(m.isAdded("ROI"));
    EXPECT_FALSE(m.isDefaultFeature("ROI"));
    EXPECT_TRUE(m.isDefaultFeature("2D_SLICE"));
    EXPECT_TRUE(m.isActivated("2D_SLICE"));
    EXPECT_TRUE(m.getStatesOf("2D_SLICE")->isActivated());
    EXPECT_FALSE(m.getStatesOf("MULTIPLANAR")->isActivated());
    EXPECT_TRUE(m.getStatesOf("MULTIPLANAR")->isEnabled());
    EXPECT_EQ(m.getStatesOf("ROI")->getName(), "ROI");

    EXPECT_FALSE(m.isAdded("unknown"));
    EXPECT_FALSE(m.isActivated("unknown"));
    // An unknown name counts as enabled although it is neither added nor active, so isEnabled says
    // nothing about whether a feature exists.
    EXPECT_TRUE(m.isEnabled("unknown"));

    testing::internal::CaptureStderr();
    EXPECT_EQ(m.getStatesOf("unknown"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "StateManager::getStatesOf -> Feature unknown not found!\n");

    int calls = 0;
    auto handler = [&](std::string, FeatureState) { ++calls; };
    // The return value -1 marks a failed subscription, while valid ids start at 1.
    EXPECT_EQ(m.subscribe("unknown", handler), -1);
    EXPECT_EQ(m.subscribe("2D_SLICE", handler), 1);
    EXPECT_EQ(m.subscribe("2D_SLICE", handler), 2);
    // Neither id belongs to a subscriber, so both handlers stay. The single deactivation below
    // then raises calls to exactly 2.
    m.unsubscribe("2D_SLICE", -1);
    m.unsubscribe("2D_SLICE", 7);
    m.deactivateFeature("2D_SLICE", -1, false);
    EXPECT_EQ(calls, 2);
}

TEST(StateManager, SubscribingFromAHandlerWritesNoWarning)
{
    StateManager m;
    m.addDefaultFeature("A");
    m.addStateWithRestrictions("B", {});
    int lateId = 0;
    // The handler adds a subscriber to another feature while B's announcement is still running.
    // The check on lateId limits this to one subscription, and the id 1 shows that it was A's
    // first.
    m.subscribe("B", [&](std::string, FeatureState) {
        if (lateId == 0)
            lateId = m.subscribe("A", [](std::string, FeatureState) {});
    });
    testing::internal::CaptureStderr();
    m.activateFeature("B", -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(lateId, 1);
}

TEST(StateManager, AddingADefaultFeatureDisplacesTheActiveFeaturesListingIt)
{
    StateManager m;
    Log log;
    m.addDefaultFeature("2D_SLICE");
    // Two entries name features that are not registered yet, which is allowed. The entry for
    // 2DSLICE_TO_3DCLIPPING_SYNC takes effect once that default is added further down.
    m.addStateWithRestrictions("3D_CLIPPING", {"2DSLICE_TO_3DCLIPPING_SYNC", "2D_SLICE", "MULTIPLANAR"});
    m.activateFeature("3D_CLIPPING", -1);
    // Subscribing after the activation keeps 2D_SLICE's displacement out of the log.
    for (const char* name : {"2D_SLICE", "3D_CLIPPING"})
        m.subscribe(name, [&](std::string n, FeatureState s) { log.push_back(n + " " + text(s)); });

    EXPECT_TRUE(m.addDefaultFeature("2DSLICE_TO_3DCLIPPING_SYNC"));
    // Adding the default pushes 3D_CLIPPING out, and that frees 2D_SLICE to return. The new
    // default's own activation is not logged because nobody could subscribe before it existed, so
    // it is queried instead.
    EXPECT_EQ(log, Log({"3D_CLIPPING DEACTIVATED", "2D_SLICE ACTIVATED"}));
    EXPECT_TRUE(m.isActivated("2DSLICE_TO_3DCLIPPING_SYNC"));
    EXPECT_TRUE(m.getStatesOf("2DSLICE_TO_3DCLIPPING_SYNC")->isActivated());
    EXPECT_FALSE(m.getStatesOf("3D_CLIPPING")->isActivated());
}

TEST(StateManager, RemovingFeatures)
{
    Module module;
    StateManager& m = module.manager;
    m.activateFeature("MULTIPLANAR", -1);
    // Holding the shared pointer keeps the record alive after the manager has dropped the feature.
    const std::shared_ptr<FeatureStates> record = m.getStatesOf("MULTIPLANAR");
    const int oldId = module.recorderIds["MULTIPLANAR"];
    module.log.clear();

    // Removing an active restricted feature deactivates it first, while its subscribers are still
    // there to hear it, and then brings back the defaults it blocked.
    m.removeFeature("MULTIPLANAR");
    EXPECT_EQ(module.log, Log({"MULTIPLANAR DEACTIVATED", "MOVABLE_CURSOR ACTIVATED", "2D_SLICE ACTIVATED",
                               "2D_TRANSFORMATION ACTIVATED", "2DSLICE_TO_3DCLIPPING_SYNC ACTIVATED"}));
    EXPECT_FALSE(m.isAdded("MULTIPLANAR"));
    EXPECT_FALSE(record->isActivated()); // the holder keeps a valid record
    // Once the feature is gone its old id is meaningless: unsubscribing does nothing, subscribing
    // fails with -1, and activating is ignored.
    m.unsubscribe("MULTIPLANAR", oldId);
    EXPECT_EQ(m.subscribe("MULTIPLANAR", module.recorder("")), -1);
    module.log.clear();
    m.activateFeature("MULTIPLANAR", -1);
    EXPECT_TRUE(module.log.empty());

    // Removing a default feature deactivates it without re-evaluation.
    m.removeFeature("2D_SLICE");
    EXPECT_EQ(module.log, Log({"2D_SLICE DEACTIVATED"}));
    EXPECT_FALSE(m.isAdded("2D_SLICE"));

    // Registered again, the feature starts afresh with new subscriptions.
    EXPECT_TRUE(m.addStateWithRestrictions("MULTIPLANAR", {"2D_SLICE"}));
    // Id 1 again shows that the count restarted along with the registration. The earlier
    // subscriber is not carried over.
    EXPECT_EQ(m.subscribe("MULTIPLANAR", module.recorder("")), 1);
    EXPECT_NE(m.getStatesOf("MULTIPLANAR"), record);

    // Passes if the call simply returns; an unknown name is ignored.
    m.removeFeature("unknown");
}

TEST(StateManager, RemovingADisabledFeatureForgetsThatItWasDisabled)
{
    StateManager m;
    m.addDefaultFeature("A");
    m.addStateWithRestrictions("B", {});
    m.disableFeature("A", -1);
    m.disableFeature("B", -1);
    m.removeFeature("A");
    m.removeFeature("B");
    // On its own this shows little, as isEnabled is true for unknown names too. The registrations
    // below show that the mark is gone: a surviving one would keep A from activating when added.
    EXPECT_TRUE(m.isEnabled("A"));
    EXPECT_TRUE(m.isEnabled("B"));

    // A new registration agrees with its record.
    m.addDefaultFeature("A");
    m.addStateWithRestrictions("B", {});
    EXPECT_TRUE(m.isActivated("A"));
    EXPECT_TRUE(m.getStatesOf("A")->isEnabled());
    m.activateFeature("B", -1);
    EXPECT_TRUE(m.isActivated("B"));
}

TEST(FeatureStates, CallbacksRunBeforeTheManagersAnnouncementAndAfterTheRecordsOwn)
{
    Module module;
    StateManager& m = module.manager;
    const std::shared_ptr<FeatureStates> record = m.getStatesOf("MULTIPLANAR");
    // The two overloads fill separate slots. Setting the second callback does not replace the
    // first, and on a change the one without parameters runs before the one with flags.
    record->setStateChangedCallback([&] { module.log.push_back("callback"); });
    record->setStateChangedCallback([&](bool enabled, bool activated) {
        module.log.push_back("flags enabled=" + std::to_string(enabled) + " activated=" + std::to_string(activated));
    });

    // From the manager: lists first, then the record, then the announcement.
    m.activateFeature("MULTIPLANAR", -1);
    EXPECT_EQ(module.log, Log({"2D_SLICE DEACTIVATED", "2D_TRANSFORMATION DEACTIVATED", "MOVABLE_CURSOR DEACTIVATED",
                               "2DSLICE_TO_3DCLIPPING_SYNC DEACTIVATED", "callback", "flags enabled=1 activated=1",
                               "MULTIPLANAR ACTIVATED"}));

    // From the record: the manager's steps run inside the setter, the
    // callbacks after them.
    module.log.clear();
    // Compare with the activation above: there the callbacks came before the manager's
    // announcement of MULTIPLANAR, here they come after everything the manager did, including the
    // return of the defaults.
    record->setActivated(false);
    EXPECT_EQ(module.log, Log({"MULTIPLANAR DEACTIVATED", "MOVABLE_CURSOR ACTIVATED", "2D_SLICE ACTIVATED",
                               "2D_TRANSFORMATION ACTIVATED", "2DSLICE_TO_3DCLIPPING_SYNC ACTIVATED", "callback",
                               "flags enabled=1 activated=0"}));

    module.log.clear();
    record->setActivated(true);
    EXPECT_EQ(module.log, Log({"2D_SLICE DEACTIVATED", "2D_TRANSFORMATION DEACTIVATED", "MOVABLE_CURSOR DEACTIVATED",
                               "2DSLICE_TO_3DCLIPPING_SYNC DEACTIVATED", "MULTIPLANAR ACTIVATED", "callback",
                               "flags enabled=1 activated=1"}));

    // Disabling from the record while active.
    module.log.clear();
    // One call changes both flags, yet the callbacks run once, at the end, with both already 0.
    // There is no separate run for the deactivation.
    record->setEnabled(false);
    EXPECT_EQ(module.log, Log({"MULTIPLANAR DEACTIVATED", "MOVABLE_CURSOR ACTIVATED", "2D_SLICE ACTIVATED",
                               "2D_TRANSFORMATION ACTIVATED", "2DSLICE_TO_3DCLIPPING_SYNC ACTIVATED",
                               "MULTIPLANAR DISABLED", "callback", "flags enabled=0 activated=0"}));
    EXPECT_FALSE(m.isEnabled("MULTIPLANAR"));

    // A disabled record ignores activation; an unchanged value does nothing.
    module.log.clear();
    record->setActivated(true);
    record->setActivated(false);
    record->setEnabled(false);
    EXPECT_TRUE(module.log.empty());

    // MULTIPLANAR is not a default, so enabling it leaves it inactive and activated stays 0.
    record->setEnabled(true);
    EXPECT_EQ(module.log, Log({"MULTIPLANAR ENABLED", "callback", "flags enabled=1 activated=0"}));
    module.expectConsistent();
}

TEST(FeatureStates, DisablingFromTheManagerRunsTheRecordsCallbacksBeforeDisabled)
{
    Module module;
    StateManager& m = module.manager;
    const std::shared_ptr<FeatureStates> record = m.getStatesOf("MOVABLE_CURSOR");
    record->setStateChangedCallback([&](bool enabled, bool activated) {
        module.log.push_back("flags enabled=" + std::to_string(enabled) + " activated=" + std::to_string(activated));
    });
    // DEACTIVATED is announced before the record's callback runs, and the callback already sees
    // both flags at 0. It runs once for the whole disable.
    m.disableFeature("MOVABLE_CURSOR", -1);
    EXPECT_EQ(module.log,
              Log({"MOVABLE_CURSOR DEACTIVATED", "flags enabled=0 activated=0", "MOVABLE_CURSOR DISABLED"}));
    module.log.clear();
    // Enabling and the activation by re-evaluation are two separate changes of the record, so the
    // callback runs twice, each time just ahead of the matching announcement.
    m.enableFeature("MOVABLE_CURSOR", -1, true);
    EXPECT_EQ(module.log, Log({"flags enabled=1 activated=0", "MOVABLE_CURSOR ENABLED", "flags enabled=1 activated=1",
                               "MOVABLE_CURSOR ACTIVATED"}));
}

TEST(FeatureStates, ASecondCallbackReplacesTheFirst)
{
    StateManager m;
    m.addStateWithRestrictions("ROI", {});
    const std::shared_ptr<FeatureStates> record = m.getStatesOf("ROI");
    int first = 0, second = 0;
    record->setStateChangedCallback([&] { ++first; });
    record->setStateChangedCallback([&] { ++second; });
    record->setActivated(true);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    // Empty callbacks are allowed.
    record->setStateChangedCallback(std::function<void()>());
    // Calling an empty std::function throws std::bad_function_call, so the setActivated below gets
    // through only if the record skips empty callbacks in both slots.
    record->setStateChangedCallback(std::function<void(bool, bool)>());
    record->setActivated(false);
    EXPECT_FALSE(m.isActivated("ROI"));
}

TEST(FeatureStates, ASubscriberReEnablingDuringTheDisableKeepsTheFeatureEnabled)
{
    Module module;
    StateManager& m = module.manager;
    m.activateFeature("ROI", -1);
    const std::shared_ptr<FeatureStates> record = m.getStatesOf("ROI");
    // Runs in the middle of setEnabled(false), between the deactivation and the disabling. Because
    // the handler has enabled the record again, the outer call stops there: the log holds neither
    // DISABLED nor ENABLED, and ROI ends enabled but inactive.
    m.subscribe("ROI", [&](std::string, FeatureState s) {
        if (s == FeatureState::DEACTIVATED)
            record->setEnabled(true);
    });
    module.log.clear();
    record->setEnabled(false);
    EXPECT_EQ(module.log, Log({"ROI DEACTIVATED"}));
    EXPECT_TRUE(record->isEnabled());
    EXPECT_TRUE(m.isEnabled("ROI"));
    EXPECT_FALSE(m.isActivated("ROI"));
    module.expectConsistent();
    // Activating ROI again shows that no disabled mark was left behind in the manager.
    m.activateFeature("ROI", -1);
    EXPECT_TRUE(m.isActivated("ROI"));
}

TEST(StateManager, SwitchingFromAHandlerIsWarnedAndProceeds)
{
    Module module;
    StateManager& m = module.manager;
    // Subscribed after the recorder: it hears MULTIPLANAR's activation second.
    m.subscribe("MULTIPLANAR", [&](std::string, FeatureState s) {
        // Without this check the handler would also react to the DEACTIVATED that its own request
        // causes.
        if (s == FeatureState::ACTIVATED)
            m.activateFeature("ROI", -1);
    });

    // ROI lists MULTIPLANAR, so activating it from the handler deactivates MULTIPLANAR while its
    // ACTIVATED announcement is still being delivered. That nested announcement triggers the
    // warning; the switch still completes, and the freed defaults return after ROI ACTIVATED.
    testing::internal::CaptureStderr();
    m.activateFeature("MULTIPLANAR", -1);
    // Only the first nested pass sees the flag set; it clears it when it ends.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "EventNotifier::notifyAll -->> A previous notification is in progress!\n");
    EXPECT_EQ(module.log,
              Log({"2D_SLICE DEACTIVATED", "2D_TRANSFORMATION DEACTIVATED", "MOVABLE_CURSOR DEACTIVATED",
                   "2DSLICE_TO_3DCLIPPING_SYNC DEACTIVATED", "MULTIPLANAR ACTIVATED", "MULTIPLANAR DEACTIVATED",
                   "ROI ACTIVATED", "MOVABLE_CURSOR ACTIVATED", "2D_SLICE ACTIVATED", "2D_TRANSFORMATION ACTIVATED",
                   "2DSLICE_TO_3DCLIPPING_SYNC ACTIVATED"}));
    EXPECT_EQ(module.active(), defaultsWithout({}, {"ROI"}));
    module.expectConsistent();
}

TEST(StateManager, RecordsOutliveTheirManagerAndRemoval)
{
    int calls = 0;
    int callbacks = 0;
    // Declared outside the block so that both records survive the manager, which is destroyed at
    // the closing brace.
    std::shared_ptr<FeatureStates> kept;
    std::shared_ptr<FeatureStates> removed;
    {
        StateManager m;
        m.addDefaultFeature("A");
        m.addStateWithRestrictions("B", {"A"});
        m.subscribe("A", [&](std::string, FeatureState) { ++calls; });
        m.subscribe("B", [&](std::string, FeatureState) { ++calls; });
        kept = m.getStatesOf("A");
        removed = m.getStatesOf("B");
        // B was never activated, so its removal announces nothing and calls stays at 0.
        m.removeFeature("B");

        // A removed record no longer switches the manager, not even a new
        // registration of its name.
        m.addStateWithRestrictions("B", {"A"});
        removed->setStateChangedCallback([&] { ++callbacks; });
        // The detached record still changes its own flag and runs its callback, bringing callbacks
        // to 1. The manager is not involved: the new B stays inactive, and A stays active although
        // B's list names it.
        removed->setActivated(true);
        EXPECT_TRUE(removed->isActivated());
        EXPECT_FALSE(m.isActivated("B"));
        EXPECT_TRUE(m.isActivated("A"));
    }
    // Destroying the manager notifies nobody; the records stay usable.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(callbacks, 1);
    EXPECT_TRUE(kept->isActivated());
    kept->setStateChangedCallback([&] { ++callbacks; });
    // Each of these two setters changes one flag and runs the callback once, so callbacks goes
    // from 1 to 3 with no manager left.
    kept->setActivated(false);
    kept->setEnabled(false);
    EXPECT_FALSE(kept->isActivated());
    EXPECT_FALSE(kept->isEnabled());
    EXPECT_EQ(callbacks, 3);
}
