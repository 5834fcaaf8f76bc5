/*
 * Runs the ODF computation at most once to success and guards the scalar map settings that depend
 * on it. computeODF() builds the set in a local object and publishes it only after both passes
 * finish, so getODFSet() gives either null or a complete set. The two setters ignore requests
 * until that has happened. Each accepted change is queued with addEvent and reaches observers only
 * when the caller notifies.
 */
#include "modules/visualization/submodules/hardi/ModelHARDI.h"

#include "modules/visualization/submodules/hardi/GeneralizedQSamplingImaging.h"

#include <iostream>
#include <new>
#include <stdexcept>

ModelHARDI::ModelHARDI() = default;

ModelHARDI::~ModelHARDI() = default;

// Only reports the call; the operation that asked still goes ahead.
void ModelHARDI::warnIfNotifying(const char* operation) const
{
    if (isNotifying())
        std::cerr << "ModelHARDI::" << operation << " -->> A notification is in progress!" << std::endl;
}

void ModelHARDI::computeODF(unsigned int icoResolution, std::function<bool()> cancelled)
{
    if (m_odfSet)
        return;
    if (!m_acquisition)
    {
        m_computeError = "No diffusion acquisition is set.";
        std::cerr << "ModelHARDI::computeODF -> Acquisition NOT SET" << std::endl;
        return;
    }
    m_computeError.clear();
    try
    {
        // With a maximum of 4, a request for 5 throws here, and the handler for std::exception
        // below turns the text into m_computeError.
        if (icoResolution > unsigned(GQI::kMaxResolution))
            throw std::invalid_argument("the sphere resolution " + std::to_string(icoResolution) +
                                        " is outside 0 ... " + std::to_string(GQI::kMaxResolution));
        auto odfSet = std::make_unique<GQI>(m_acquisition, int(icoResolution));
        odfSet->setCancelCheck(std::move(cancelled));
        odfSet->computeAllSamplesGQI();
        odfSet->computeAllSamplesPeaks();
        // Drops the caller's callable, which may refer to objects that do not outlive this call,
        // before the set is kept.
        odfSet->setCancelCheck({});
        m_odfSet = std::move(odfSet);
    }
    catch (const GQI::Cancelled&)
    {
        // m_computeError was cleared above and stays empty, which is how a caller tells a
        // cancellation from a failure.
        std::cerr << "ModelHARDI::computeODF -> The computation was cancelled." << std::endl;
        return;
    }
    catch (const std::bad_alloc&)
    {
        m_computeError = "There is not enough memory for the orientation distribution functions of this series "
                         "at this resolution.";
    }
    catch (const std::exception& e)
    {
        m_computeError = e.what();
    }
    if (!m_odfSet)
    {
        std::cerr << "ModelHARDI::computeODF -> " << m_computeError << std::endl;
        return;
    }
    m_isODFSetComputed = true;
    addEvent(ODF_SET_COMPUTED);
}

void ModelHARDI::setScalarIndexRenderingActivated(bool activated)
{
    warnIfNotifying("setScalarIndexRenderingActivated");
    // Activation before the ODF set exists is dropped, not remembered, so the caller must ask
    // again after computing.
    if (activated == m_scalarIndexRenderingActivated || !m_isODFSetComputed)
        return;
    m_scalarIndexRenderingActivated = activated;
    addEvent(SCALAR_INDEX_RENDERING_ACTIVATION);
}

void ModelHARDI::setCurrentScalarIndexMode(const ScalarIndex& mode)
{
    warnIfNotifying("setCurrentScalarIndexMode");
    if (!m_scalarIndexRenderingActivated || !m_isODFSetComputed)
        return;
    // The mode survives switching the scalar map off, since only this line changes it.
    m_currentScalarIndexMode = mode;
    addEvent(SCALAR_INDEX_MODE);
}
