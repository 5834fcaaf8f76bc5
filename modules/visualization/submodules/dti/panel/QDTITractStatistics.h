#pragma once

#include <QDialog>

#include <string>
#include <vector>

class ControllerDTIStatisticsToolTab;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QModelIndex;
class QPushButton;
class QSimpleTableModel;
class QSpinBox;
class QTabWidget;
class QTableView;
namespace QtCharts
{
class QBarSeries;
class QBarSet;
class QChart;
class QChartView;
class QValueAxis;
} // namespace QtCharts

/// The dialog "DTI Tract Statistics": for one bundle of the current diffusion
/// tab the mean and SD of each diffusion measure, the voxel, fiber and vertex
/// counts, the histogram of the measure whose row is clicked, the FA profile
/// along the bundle with its sample counts, and the comparison with a second
/// bundle (kappa, histogram difference). Every number comes from the
/// statistics controller. A refresh rebuilds the bundle lists with their
/// signals blocked, so it never sends a choice back to the controller.
/// GUI thread only.
class QDTITractStatistics : public QDialog
{
    Q_OBJECT

public:
    QDTITractStatistics(QWidget* parent, const std::vector<std::string>& measureNames,
                        const std::vector<std::string>& statisticNames);
    ~QDTITractStatistics() override;

    void updateController(ControllerDTIStatisticsToolTab* controller) { m_controller = controller; }
    void updateComponents();

    QComboBox* bundleSelector() const { return m_bundles; }
    QComboBox* comparisonSelector() const { return m_comparison; }
    QComboBox* profileSelector() const { return m_addBundles; }
    QTableView* table() const { return m_table; }
    QSimpleTableModel* tableModel() const { return m_model; }
    QLabel* voxelsLabel() const { return m_voxels; }
    QLabel* fibersLabel() const { return m_fibers; }
    QLabel* verticesLabel() const { return m_vertices; }
    QLabel* kappaLabel() const { return m_kappa; }
    QCheckBox* normalizeBox() const { return m_normalize; }
    QCheckBox* differenceBox() const { return m_difference; }
    QCheckBox* highlightBox() const { return m_highlight; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* addProfileButton() const { return m_addProfile; }
    QSpinBox* leftSpinBox() const { return m_left; }
    QSpinBox* rightSpinBox() const { return m_right; }
    QTabWidget* tabs() const { return m_tabs; }
    QtCharts::QChart* histogramChart() const { return m_histogramChart; }
    QtCharts::QChart* profileChart() const { return m_profileChart; }
    QtCharts::QChart* samplesChart() const { return m_samplesChart; }
    QtCharts::QValueAxis* histogramAxisY() const { return m_axisY; }

public slots:
    void comboBoxCurrentIndexChanged(int index);
    void comboBoxCurrentFiberBundleComparisonIndexChanged(int index);
    void tableViewClickedEvent(const QModelIndex& index);
    void checkBoxNormalizedChartToggled(bool on);
    void checkBoxHistogramDifferenceToggled(bool on);
    void histogramSaveButtonclicked();
    void pushButtonAddProfileClicked();
    void spinBoxProfileRangeLeftValueChanged(int left);
    void spinBoxProfileRangeRightValueChanged(int right);
    void checkBoxProfileRangeHighlightToggled(bool on);

private:
    /// The table and counts of the chosen bundle (or "--" without one).
    void showBundle(int index);
    void showKappa(int index);
    void updateData(const std::vector<float>& histogram, float min, float max, const QString& title);
    void updateProfileData();
    void setProfileWindow(int left, int right);

    ControllerDTIStatisticsToolTab* m_controller = nullptr;
    QComboBox* m_bundles = nullptr;
    QTableView* m_table = nullptr;
    QSimpleTableModel* m_model = nullptr;
    QLabel* m_voxels = nullptr;
    QLabel* m_fibers = nullptr;
    QLabel* m_vertices = nullptr;
    QGroupBox* m_compare = nullptr;
    QComboBox* m_comparison = nullptr;
    QLabel* m_kappa = nullptr;
    QCheckBox* m_difference = nullptr;
    QTabWidget* m_tabs = nullptr;
    QCheckBox* m_normalize = nullptr;
    QPushButton* m_save = nullptr;
    QtCharts::QChart* m_histogramChart = nullptr;
    QtCharts::QChartView* m_histogramView = nullptr;
    QtCharts::QBarSeries* m_barSeries = nullptr;
    QtCharts::QBarSet* m_barSet = nullptr;
    QtCharts::QValueAxis* m_axisX = nullptr;
    QtCharts::QValueAxis* m_axisY = nullptr;
    QPushButton* m_addProfile = nullptr;
    QComboBox* m_addBundles = nullptr;
    QSpinBox* m_left = nullptr;
    QSpinBox* m_right = nullptr;
    QCheckBox* m_highlight = nullptr;
    QtCharts::QChart* m_profileChart = nullptr;
    QtCharts::QChart* m_samplesChart = nullptr;
};
