#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

/// The guard shared by the coordinated handlers of one registered pair: while
/// one handler copies a change from one tab of the pair to the others, every
/// handler of the pair ignores the notifications that the copy causes. The
/// direction records where the running copy came from.
class RegisterCoordinationData
{
public:
    enum Direction : std::int32_t
    {
        NONE = 0,           ///< no copy running
        FROM_REFERENCE = 1, ///< a change of the reference tab is being copied
        FROM_REGISTER = 2   ///< a change of the register tab is being copied
    };

    void setCoordinationDirection(const Direction& direction)
    {
        m_Direction = direction;
        m_Coordinating = direction != NONE;
    }
    Direction getCoordinationDirection() const { return m_Direction; }
    bool isCoordinating() const { return m_Coordinating; }

private:
    Direction m_Direction = NONE;
    bool m_Coordinating = false;
};

/// Sets the direction of the running copy on a guard that may be missing.
inline void setCoordinationDirection(RegisterCoordinationData* data, RegisterCoordinationData::Direction direction)
{
    if (data != nullptr)
        data->setCoordinationDirection(direction);
}

/// True while a copy of the pair runs (false without a guard).
inline bool isCoordinating(const RegisterCoordinationData* data)
{
    return data != nullptr && data->isCoordinating();
}

/// The models that the coordinated copies running now, in every pair of the
/// program, started from or wrote. A tab may be the floating tab of one pair
/// and the reference tab of another (the same two tabs paired both ways
/// round, or paired twice): a copy into it then starts the other pair's
/// copies, whose own guard is idle, and those would write back into the tab
/// the change came from, and so on without end. Each handler opens a chain on
/// the model it copies from and claims every model before writing it; a
/// model already in the chain is left alone, so coordination never feeds back
/// into the tab a change came from and writes each model at most once. The
/// chain is emptied when its outermost copy ends. GUI thread only.
class CoordinationChain
{
public:
    explicit CoordinationChain(const void* source)
    {
        if (depth()++ == 0)
            models().clear();
        if (source != nullptr && !contains(source))
            models().push_back(source);
    }
    ~CoordinationChain()
    {
        if (--depth() == 0)
            models().clear();
    }
    CoordinationChain(const CoordinationChain&) = delete;
    CoordinationChain& operator=(const CoordinationChain&) = delete;

    /// True, and `model` joins the chain, when it may be written; false when
    /// it is missing or the running copies already started from or wrote it.
    bool claim(const void* model)
    {
        if (model == nullptr || contains(model))
            return false;
        models().push_back(model);
        return true;
    }
    static bool contains(const void* model)
    {
        return std::find(models().begin(), models().end(), model) != models().end();
    }
    /// True while a copy of any pair runs.
    static bool running() { return depth() > 0; }

private:
    static std::vector<const void*>& models()
    {
        static std::vector<const void*> chain;
        return chain;
    }
    static int& depth()
    {
        static int open = 0;
        return open;
    }
};

/// The event path of a coordinated handler whose feature has a floating side:
/// nothing while a copy of the pair runs; a change of the register model goes
/// to the floating model, then, under the guard, to the reference model; a
/// change of the reference model likewise to the floating and the register
/// model; any other model is left alone. `copy(source, target, toFloating)`
/// copies what changed. Both targets are claimed in the program's chain of
/// copies before the first is written, and a target the chain holds already
/// is skipped (see `CoordinationChain`). The guard is idle again on return.
/// The model type comes from `changed` only, so that the other three may be
/// the handler's model watches.
template <class Model, class Copy>
void coordinateChange(RegisterCoordinationData* guard, Model* changed, std::remove_reference_t<Model>* registerModel,
                      std::remove_reference_t<Model>* referenceModel, std::remove_reference_t<Model>* floatingModel,
                      Copy copy)
{
    if (isCoordinating(guard) || changed == nullptr)
        return;
    if (changed != registerModel && changed != referenceModel)
        return;
    const bool fromRegister = changed == registerModel;
    Model* other = fromRegister ? referenceModel : registerModel;
    CoordinationChain chain(changed);
    const bool toFloating = chain.claim(floatingModel);
    const bool toOther = chain.claim(other);
    if (toFloating)
        copy(changed, floatingModel, true);
    setCoordinationDirection(guard, fromRegister ? RegisterCoordinationData::FROM_REGISTER
                                                 : RegisterCoordinationData::FROM_REFERENCE);
    if (toOther)
        copy(changed, other, false);
    setCoordinationDirection(guard, RegisterCoordinationData::NONE);
}
