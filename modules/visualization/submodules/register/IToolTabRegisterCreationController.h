#pragma once

#include "shell/framework/ControllerToolTab.h"

#include <string>

/// Controller side of the register tool tab ("QTabRegister"): the operations
/// and the five button states of the register tool's controller.
class IToolTabRegisterCreationController : public ControllerToolTab
{
public:
    IToolTabRegisterCreationController() : ControllerToolTab("QTabRegister") {}
    ~IToolTabRegisterCreationController() override = default;

    virtual void createNewRegister() = 0;
    virtual void loadRegister(std::string path) = 0;
    virtual void SaveRegister(std::string path) = 0;
    virtual void pickReferenceLandmark() = 0;
    virtual void pickFloatingLandmark() = 0;
    virtual bool isReferenceLandmarkPickingFinished() = 0;
    virtual bool isFloatingLandmarkPickingFinished() = 0;
    virtual bool isRegisterUIEnabled() const = 0;
    virtual bool isLoadRegisterUIEnabled() const = 0;
    virtual bool isSaveRegisterUIEnabled() const = 0;
    virtual bool isReferenceLandmarkPickingEnabled() const = 0;
    virtual bool isFloatingLandmarkPickingEnabled() const = 0;
};

/// The register tool tab's second controller slot: only stored.
class IToolTabRegisterSecondPartController : public ControllerToolTab
{
public:
    IToolTabRegisterSecondPartController() : ControllerToolTab("QTabRegister") {}
    ~IToolTabRegisterSecondPartController() override = default;
};
