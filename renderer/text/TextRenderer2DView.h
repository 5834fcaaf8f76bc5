#pragma once

#include "renderer/SubRendererBase.h"

#include <memory>
#include <string>

class felnTextRenderer;

/// Caption pass of a 2D view: its name, the slice counter, the orientation
/// letters on the left and right edges, the slab thickness and the patient,
/// study, institution, scanner and series texts of the acquisition.
///
/// Distances are logical pixels times the device pixel ratio, truncated; the
/// text grid is the view in device pixels. The acquisition texts, the axis,
/// the maximum slice and the spacing are set before the first frame; the
/// slice counter and the letters follow setCurrentSlice and setVoxelOrder.
/// GUI thread only; render, initialize, resize and the destructor with the
/// view's context current (the destructor only once initialised).
class TextRenderer2DView : public SubRendererBase
{
public:
    enum TAxis
    {
        AXIAL = 0,
        SAGITTAL = 1,
        CORONAL = 2
    };
    enum TVoxelOrder
    {
        RADIOLOGICAL = 0,
        NEUROLOGICAL = 1
    };

    /// Indices of the texts in the text renderer.
    enum TextIndex
    {
        SLICE_COUNTER = 0,
        LEFT_LETTER = 1,
        RIGHT_LETTER = 2,
        SLAB = 3,
        INSTITUTION = 4,
        MANUFACTURERS_MODEL = 5,
        SERIES_DESCRIPTION = 6,
        PATIENT_ID = 7,
        BIRTH_DATE = 8,
        STUDY_DESCRIPTION = 9,
        VIEW_NAME = 10
    };

    TextRenderer2DView();
    ~TextRenderer2DView() override;

    TextRenderer2DView(const TextRenderer2DView&) = delete;
    TextRenderer2DView& operator=(const TextRenderer2DView&) = delete;

    void initialize() override;
    void render() override;
    void resize(int width, int height) override;
    void pixelRatioChanged(float ratio) override;

    void setAxis(TAxis axis) { m_Axis = axis; }
    void setMaxSlice(unsigned int slices) { m_MaxSlice = slices; }
    void setPixelSpacing(float millimetres) { m_PixelSpacing = millimetres; }
    void setInstitutionName(const std::string& text) { m_InstitutionName = text; }
    void setManufacturesModel(const std::string& text) { m_ManufacturesModel = text; }
    void setSerieDescription(const std::string& text) { m_SeriesDescription = text; }
    void setPatientID(const std::string& text) { m_PatientID = text; }
    void setPatientBirthDate(const std::string& text) { m_BirthDate = text; }
    void setStudyDescription(const std::string& text) { m_StudyDescription = text; }
    /// Store, then rebuild the changing texts.
    void setCurrentSlice(unsigned int slice);
    void setVoxelOrder(TVoxelOrder order);

    TAxis getAxis() const { return m_Axis; }
    TVoxelOrder getVoxelOrder() const { return m_VoxelOrder; }
    unsigned int getCurrentSlice() const { return m_CurrentSlice; }
    unsigned int getMaxSlice() const { return m_MaxSlice; }
    float getPixelSpacing() const { return m_PixelSpacing; }
    bool isInitialized() const { return m_Initialized; }
    const felnTextRenderer& getTextRenderer() const { return *m_TextRenderer; }

    /// "Im: s/n AXI", "... COR" or "... SAG".
    static std::string sliceCounterText(TAxis axis, unsigned int slice, unsigned int slices);
    /// "Slab: 1.200mm": three decimals, at most 29 characters.
    static std::string slabText(float millimetres);
    /// The letters of the left and right edges: R/L for axial and coronal,
    /// A/P for sagittal, swapped in neurological order.
    static void orientationLetters(TAxis axis, TVoxelOrder order, std::string& left, std::string& right);
    static std::string viewName(TAxis axis);

private:
    void rebuildChangingTexts();
    int scaled(int logicalPixels) const;

    TAxis m_Axis = AXIAL;
    TVoxelOrder m_VoxelOrder = RADIOLOGICAL;
    int m_Width = 0;
    int m_Height = 0;
    unsigned int m_CurrentSlice = 0;
    unsigned int m_MaxSlice = 0;
    float m_PixelSpacing = 0.0f;
    std::string m_StudyDescription;
    std::string m_BirthDate;
    std::string m_PatientID;
    std::string m_SeriesDescription;
    std::string m_ManufacturesModel;
    std::string m_InstitutionName;
    bool m_Initialized = false;
    std::unique_ptr<felnTextRenderer> m_TextRenderer;
    float m_PixelRatio = 1.0f;
};
