#pragma once

#include "modules/visualization/submodules/transformation/Model2DTransformation.h"

/// For an event of one view of the 2D transformation model (axial, coronal or
/// sagittal): that view's entry among `axial`, `coronal` and `sagittal` in
/// `chosen`, and the view's matrices in `data`. False, leaving both, for any
/// other event.
template <class T>
bool viewOfTransformationEvent(Model2DTransformation& model, Model2DTransformationEvent event, T* axial, T* coronal,
                               T* sagittal, T*& chosen, Model2DTransformation::TransformationData*& data)
{
    switch (event)
    {
    case Model2DTransformationEvent::AXIAL_CHANGED:
        chosen = axial;
        data = &model.getAxialData();
        return true;
    case Model2DTransformationEvent::CORONAL_CHANGED:
        chosen = coronal;
        data = &model.getCoronalData();
        return true;
    case Model2DTransformationEvent::SAGITTAL_CHANGED:
        chosen = sagittal;
        data = &model.getSagittalData();
        return true;
    default:
        return false;
    }
}
