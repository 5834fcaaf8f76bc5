#pragma once

#include "modules/visualization/submodules/dti/controllers/ToolTractography.h"

#include <QItemSelection>
#include <QWidget>

#include <memory>

class QDTIroiUIHandler;
class QDTITractStatistics;
class QDTITractsUIHandler;
namespace Ui
{
class QTabDTITractography;
}

/// The tractography tab ("ToolTractography"): the tract table with the
/// tracking parameters, the ROI box with its table and the statistics button, for the
/// controllers of the current diffusion tab. The whole tab is disabled until
/// the tab's tensor field exists. Return and Enter in its spin boxes are
/// swallowed (a tracking run per keystroke is not wanted). The statistics
/// dialog is made at the first click on "Statistics" and reused. GUI thread only.
class QTabDTITractography : public QWidget, public ToolTractography
{
    Q_OBJECT

public:
    explicit QTabDTITractography(QWidget* parent = nullptr);
    ~QTabDTITractography() override;

    void updateController(ControllerDTITractographyToolTab* controller) override;
    void updateController(ControllerDTIStatisticsToolTab* controller) override;
    void updateController(ControllerROIToolTab* controller) override;
    void updateTractography() override;
    void updateTractographyEnabled() override;

    Ui::QTabDTITractography* form() const { return m_form.get(); }
    QDTITractsUIHandler* tractsHandler() const { return m_tracts.get(); }
    QDTIroiUIHandler* roiHandler() const { return m_rois.get(); }
    /// Null until "Statistics" was clicked once.
    QDTITractStatistics* statisticsDialog() const { return m_statisticsDialog; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void on_m_pushButtonGlobalTracts_clicked();
    void on_m_pushButtonAddTract_clicked();
    void on_m_pushButtonRemoveTract_clicked();
    void on_m_pushButtonShowTractStat_clicked();
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void on_m_groupBoxROIPlaneFilter_toggled(bool on);
    void on_m_spinBoxROIPlaneAngle_valueChanged(int value);

private:
    std::unique_ptr<Ui::QTabDTITractography> m_form;
    ControllerDTITractographyToolTab* m_tractography = nullptr;
    ControllerDTIStatisticsToolTab* m_statistics = nullptr;
    QDTITractStatistics* m_statisticsDialog = nullptr; // a child of the tab
    std::unique_ptr<QDTITractsUIHandler> m_tracts;
    std::unique_ptr<QDTIroiUIHandler> m_rois;
};
