/*
 * Shows one bundle at a time as a table, a histogram and two profile charts, with the numbers
 * fetched from the controller when they are needed. The bundle combo boxes keep a placeholder at
 * index 0, so a bundle's index in the controller is its combo index minus one. A choice is sent to
 * the controller first and its results are read back afterwards, because statistics, counts and
 * kappa are requested without naming a bundle. A click on a table row fetches the histogram and
 * the profile. updateController has to be called before the first refresh, since the controller
 * work is skipped while that pointer is null.
 */
#include "modules/visualization/submodules/dti/panel/QDTITractStatistics.h"

#include "modules/visualization/submodules/dti/controllers/ControllerDTIStatisticsToolTab.h"
#include "modules/visualization/submodules/dti/panel/QSimpleTableModel.h"
#include "shell/framework/SaveFileDialog.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <QValueAxis>

#include <cmath>
#include <iostream>
#include <limits>
#include <memory>

using namespace QtCharts;

namespace
{
QChartView* viewOf(QChart* chart, QWidget* parent)
{
    // The view takes ownership of the chart, so the chart is deleted together with the dialog's
    // widgets.
    auto* view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    return view;
}

/// A line series of a profile: (position - mid, value) per position.
template <class T>
QLineSeries* profileSeries(const QString& name, const std::vector<T>& values, float mid, bool integerPositions)
{
    // The series has no parent yet; the chart it is added to becomes its owner.
    auto* series = new QLineSeries();
    series->setName(name);
    for (size_t i = 0; i < values.size(); ++i)
    {
        // Centres the profile on zero: five values with mid 2 land on -2, -1, 0, 1 and 2, four
        // values with mid 2 on -2, -1, 0 and 1. The callers pass a mid that is already rounded
        // down, so the cast to int drops no fraction.
        const float x = float(i) - mid;
        series->append(integerPositions ? double(int(x)) : double(x), double(values[i]));
    }
    return series;
}

/// Small axis labels with three significant digits, so that the ticks of the small
/// charts are readable instead of elided.
void compactAxes(QChart* chart)
{
    // Works on the axes the chart holds at this moment. Axes made later start with the default
    // font and format, which is why the callers run this after the axes have been created.
    for (QAbstractAxis* axis : chart->axes())
    {
        QFont font = axis->labelsFont();
        font.setPointSize(7);
        axis->setLabelsFont(font);
        if (auto* values = qobject_cast<QValueAxis*>(axis))
            values->setLabelFormat(QStringLiteral("%.3g"));
    }
}

/// The axes of a profile chart: compact labels, and three labels up the
/// vertical axis (the ends and the middle). The two profile charts share the
/// page's height: at the dialog's size five labels up an axis of about 55 px
/// stood closer than a label is high, and every label was drawn as "...".
void profileAxes(QChart* chart)
{
    compactAxes(chart);
    for (QAbstractAxis* axis : chart->axes(Qt::Vertical))
        if (auto* values = qobject_cast<QValueAxis*>(axis))
            values->setTickCount(3);
}

/// The first axis of a chart made by its default axes (the horizontal one).
QAbstractAxis* firstAxis(QChart* chart)
{
    // Null while the chart has no axes, as before the first profile is drawn; setProfileWindow
    // then leaves that chart alone.
    const QList<QAbstractAxis*> axes = chart->axes(Qt::Horizontal | Qt::Vertical);
    return axes.isEmpty() ? nullptr : axes.front();
}
} // namespace

// Builds the left column first (chooser, table, counts, comparison), then the two tabs, and makes
// the connections last. Filling the combo boxes and setting the first ranges therefore runs none
// of the slots.
QDTITractStatistics::QDTITractStatistics(QWidget* parent, const std::vector<std::string>& measureNames,
                                         const std::vector<std::string>& statisticNames)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(tr("DTI Tract Statistics"));
    resize(850, 280);
    auto* grid = new QGridLayout(this);

    m_bundles = new QComboBox(this);
    m_bundles->addItem(QStringLiteral("----"));
    grid->addWidget(m_bundles, 0, 0);

    m_table = new QTableView(this);
    m_model = new QSimpleTableModel(measureNames, statisticNames, m_table);
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The width of a sample number in the table's own font plus 8 pixels of margin, so the columns
    // follow the font in use.
    m_table->horizontalHeader()->setDefaultSectionSize(m_table->fontMetrics().horizontalAdvance(QStringLiteral("0.000123456")) + 8);
    // Adds up the header, the columns and, below, the rows, with 4 pixels to spare, so that the
    // fixed size shows the whole table. The model has to be set before this, because the section
    // counts and sizes come from it.
    int width = m_table->verticalHeader()->sizeHint().width() + 4;
    for (int c = 0; c < m_model->columnCount(); ++c)
        width += m_table->columnWidth(c);
    int height = m_table->horizontalHeader()->sizeHint().height() + 4;
    for (int r = 0; r < m_model->rowCount(); ++r)
        height += m_table->rowHeight(r);
    m_table->setFixedSize(width, height);
    grid->addWidget(m_table, 1, 0, 2, 1);

    auto* counts = new QHBoxLayout();
    m_voxels = new QLabel(tr("Voxels: --"), this);
    m_fibers = new QLabel(tr("Fibers: --"), this);
    m_vertices = new QLabel(tr("Vertices: --"), this);
    counts->addWidget(m_voxels);
    counts->addWidget(m_fibers);
    counts->addWidget(m_vertices);
    grid->addLayout(counts, 3, 0, Qt::AlignLeft);

    m_compare = new QGroupBox(tr("Compare"), this);
    auto* compare = new QVBoxLayout(m_compare);
    m_comparison = new QComboBox(m_compare);
    m_comparison->addItem(QStringLiteral("----"));
    m_kappa = new QLabel(tr("K value: -- "), m_compare);
    m_difference = new QCheckBox(tr("Histogram difference"), m_compare);
    compare->addWidget(m_comparison);
    compare->addWidget(m_kappa);
    compare->addWidget(m_difference);
    grid->addWidget(m_compare, 4, 0);

    m_tabs = new QTabWidget(this);
    grid->addWidget(m_tabs, 0, 1, 6, 3);
    grid->setRowStretch(1, 0);
    // Row 5 holds nothing in the left column and takes the spare height, which keeps the widgets
    // above it packed at the top while the tabs span the full height.
    grid->setRowStretch(5, 1);

    auto* histogramTab = new QWidget();
    auto* histogramGrid = new QGridLayout(histogramTab);
    auto* settings = new QGroupBox(tr("Histogram Settings"), histogramTab);
    auto* settingsRow = new QHBoxLayout(settings);
    m_normalize = new QCheckBox(tr("Normalize"), settings);
    settingsRow->addWidget(m_normalize);
    m_save = new QPushButton(tr("Save"), histogramTab);
    m_histogramChart = new QChart();
    m_histogramChart->legend()->hide();
    m_histogramView = viewOf(m_histogramChart, histogramTab);
    histogramGrid->addWidget(settings, 0, 0, Qt::AlignLeft);
    histogramGrid->addWidget(m_save, 0, 1, Qt::AlignLeft);
    histogramGrid->addWidget(m_histogramView, 1, 0, 1, 2);
    m_tabs->addTab(histogramTab, tr("Histogram"));

    auto* profileTab = new QWidget();
    auto* profileColumn = new QVBoxLayout(profileTab);
    auto* addRow = new QHBoxLayout();
    m_addProfile = new QPushButton(tr("Add: "), profileTab);
    m_addBundles = new QComboBox(profileTab);
    m_addBundles->addItem(QStringLiteral("----"));
    addRow->addWidget(m_addProfile);
    addRow->addWidget(m_addBundles);
    addRow->setAlignment(Qt::AlignLeft);
    profileColumn->addLayout(addRow);
    auto* rangeRow = new QHBoxLayout();
    m_left = new QSpinBox(profileTab);
    // Both range boxes are pinned to 0 until updateProfileData gives them half the length of a
    // profile.
    m_left->setRange(0, 0);
    m_right = new QSpinBox(profileTab);
    m_right->setRange(0, 0);
    m_highlight = new QCheckBox(tr("Highlight"), profileTab);
    rangeRow->addWidget(new QLabel(tr("Range: "), profileTab));
    rangeRow->addWidget(new QLabel(tr("Left "), profileTab));
    rangeRow->addWidget(m_left);
    rangeRow->addWidget(new QLabel(tr("Right "), profileTab));
    rangeRow->addWidget(m_right);
    rangeRow->addWidget(m_highlight);
    rangeRow->setAlignment(Qt::AlignLeft);
    profileColumn->addLayout(rangeRow);
    m_profileChart = new QChart();
    m_samplesChart = new QChart();
    for (QChart* chart : {m_profileChart, m_samplesChart})
    {
        QFont font = chart->legend()->font();
        font.setPointSize(10);
        chart->legend()->setFont(font);
        // Beside the plot, which keeps the page's height for its labels.
        chart->legend()->setAlignment(Qt::AlignRight);
        chart->legend()->show();
        profileColumn->addWidget(viewOf(chart, profileTab));
    }
    m_tabs->addTab(profileTab, tr("Profile"));

    connect(m_bundles, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &QDTITractStatistics::comboBoxCurrentIndexChanged);
    connect(m_comparison, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &QDTITractStatistics::comboBoxCurrentFiberBundleComparisonIndexChanged);
    connect(m_table, &QTableView::clicked, this, &QDTITractStatistics::tableViewClickedEvent);
    // A click on a row's name chooses its measure too.
    connect(m_table->verticalHeader(), &QHeaderView::sectionClicked, this,
            [this](int row) { tableViewClickedEvent(m_model->index(row, 0)); });
    connect(m_normalize, &QCheckBox::toggled, this, &QDTITractStatistics::checkBoxNormalizedChartToggled);
    connect(m_difference, &QCheckBox::toggled, this, &QDTITractStatistics::checkBoxHistogramDifferenceToggled);
    connect(m_save, &QPushButton::clicked, this, &QDTITractStatistics::histogramSaveButtonclicked);
    connect(m_addProfile, &QPushButton::clicked, this, &QDTITractStatistics::pushButtonAddProfileClicked);
    connect(m_left, qOverload<int>(&QSpinBox::valueChanged), this,
            &QDTITractStatistics::spinBoxProfileRangeLeftValueChanged);
    connect(m_right, qOverload<int>(&QSpinBox::valueChanged), this,
            &QDTITractStatistics::spinBoxProfileRangeRightValueChanged);
    connect(m_highlight, &QCheckBox::toggled, this, &QDTITractStatistics::checkBoxProfileRangeHighlightToggled);
}

QDTITractStatistics::~QDTITractStatistics() = default;

// Brings the lists, choices and check boxes in line with the controller and then redraws. With the
// signals blocked no slot reacts to the new choices, so showBundle and showKappa are called
// directly at the end.
void QDTITractStatistics::updateComponents()
{
    if (m_controller == nullptr)
        return;
    const std::vector<std::string> names = m_controller->getFiberTrackingNames();
    {
        const QSignalBlocker b1(m_bundles), b2(m_comparison), b3(m_addBundles), b4(m_normalize), b5(m_difference);
        for (QComboBox* combo : {m_bundles, m_comparison, m_addBundles})
        {
            // Removing from index 1 on keeps the placeholder. The names are then appended in the
            // controller's order, which keeps the combo index one above the bundle index.
            while (combo->count() > 1)
                combo->removeItem(1);
            for (const std::string& name : names)
                combo->addItem(QString::fromStdString(name));
        }
        const int current = m_controller->getCurrentFiberTrackingNameIndex();
        // Shifts by one for the placeholder: -1 for no bundle selects entry 0, bundle 2 selects
        // entry 3. An index beyond the names, such as 5 with four names, falls back to the
        // placeholder.
        m_bundles->setCurrentIndex(current >= -1 && current < int(names.size()) ? current + 1 : 0);
        const int comparison = m_controller->getCurrentFiberBundleComparisonIndex();
        m_comparison->setCurrentIndex(comparison >= -1 && comparison < int(names.size()) ? comparison + 1 : 0);
        m_normalize->setChecked(m_controller->isNormalizedChartEnabled());
        m_difference->setChecked(m_controller->isHistogramDifferenceEnabled());
    }
    showBundle(m_bundles->currentIndex());
    showKappa(m_comparison->currentIndex());
}

void QDTITractStatistics::comboBoxCurrentIndexChanged(int index)
{
    if (m_controller == nullptr)
        return;
    // Has to come before the two calls below, as they ask the controller for results without
    // naming a bundle. The placeholder is passed on as -1.
    m_controller->setCurrentFiberBundleIndex(int16_t(index - 1));
    showBundle(index);
    // The K value compares two bundles, so it has to be read again when the first one changes,
    // even if the second stays.
    showKappa(m_comparison->currentIndex());
}

void QDTITractStatistics::showBundle(int index)
{
    if (m_controller == nullptr)
        return;
    // Covers the placeholder at 0 as well as the -1 of a combo box without a current entry.
    if (index < 1)
    {
        m_model->updateData({});
        m_voxels->setText(tr("Voxels: --"));
        m_fibers->setText(tr("Fibers: --"));
        m_vertices->setText(tr("Vertices: --"));
        // An empty histogram removes the old bars and title, so nothing of the previous bundle
        // stays in that chart.
        updateData({}, 0.0f, 0.0f, QString());
    }
    else
    {
        QList<QList<float>> rows;
        for (const std::vector<float>& row : m_controller->getDTIStatistics())
            rows.append(QList<float>(row.begin(), row.end()));
        m_model->updateData(rows);
        unsigned voxels = 0, fibers = 0, points = 0;
        m_controller->getVoxelAndFiberCount(voxels, fibers, points);
        m_voxels->setText(tr("Voxels: ") + QString::number(voxels));
        m_fibers->setText(tr("Fibers: ") + QString::number(fibers));
        m_vertices->setText(tr("Vertices: ") + QString::number(points));
    }
    m_table->viewport()->update();
}

void QDTITractStatistics::comboBoxCurrentFiberBundleComparisonIndexChanged(int index)
{
    if (m_controller == nullptr)
        return;
    // Sent first, because showKappa asks for the value without saying which bundles it is for.
    m_controller->setCurrentFiberBundleComparisonIndex(int16_t(index - 1));
    showKappa(index);
}

void QDTITractStatistics::showKappa(int index)
{
    if (m_controller == nullptr)
        return;
    // Without a second bundle the controller is not asked and the label goes back to dashes.
    if (index <= 0)
        m_kappa->setText(tr("K value: -- "));
    else
        m_kappa->setText(tr("K value: ") + QString::number(double(m_controller->getFiberBundleComparisonKvalue()), 'g', 6));
}

// The row alone picks the measure; the column plays no part. That is why a click on a row's name
// can be passed on as a click on its column 0.
void QDTITractStatistics::tableViewClickedEvent(const QModelIndex& index)
{
    if (m_controller == nullptr || !index.isValid())
        return;
    float min = 0.0f, max = 0.0f;
    // min and max are filled in by the call and become the ends of the horizontal axis in
    // updateData.
    const std::vector<float> histogram = m_controller->getDTIHistogram(uint16_t(index.row()), min, max, 60);
    const QString title = m_model->headerData(index.row(), Qt::Vertical).toString() + tr(" histogram");
    // The profile does not depend on the clicked row, so a click on another measure loads it
    // again. This also drops the profiles added for comparison and puts the range boxes back to
    // the full length.
    updateProfileData();
    updateData(histogram, min, max, title);
}

void QDTITractStatistics::updateData(const std::vector<float>& histogram, float min, float max, const QString& title)
{
    // Deletes the old series together with their bars, so m_barSeries and m_barSet must be
    // replaced before anything uses them again.
    m_histogramChart->removeAllSeries();
    m_barSeries = new QBarSeries();
    // Full width leaves no gap between neighbouring bars.
    m_barSeries->setBarWidth(1.0);
    m_barSet = new QBarSet(QStringLiteral("set ") + QString::number(m_barSeries->count()));
    // Without bins this stays at the largest float and thus above the start value of largest. The
    // last test for the vertical range then fails and the axis keeps its default range.
    float smallest = std::numeric_limits<float>::max();
    float largest = std::numeric_limits<float>::min();
    for (float v : histogram)
    {
        m_barSet->append(double(v));
        smallest = std::min(smallest, v);
        largest = std::max(largest, v);
    }
    m_barSeries->append(m_barSet);
    m_histogramChart->addSeries(m_barSeries);
    // Bars are placed at 0, 1, 2 and so on, not at the values of the measure. This line from (min,
    // min) to (max, max) gives the horizontal axis its span from min to max and is hidden once it
    // is attached.
    auto* range = new QLineSeries();
    range->append(double(min), double(min));
    range->append(double(max), double(max));

    // The previous axes have to leave the chart before new ones are added, or every redraw would
    // stack up another pair. At the first drawing both pointers are null and nothing is removed.
    for (QValueAxis** axis : {&m_axisX, &m_axisY})
        if (*axis != nullptr)
        {
            m_histogramChart->removeAxis(*axis);
            // The chart hands a removed axis back to its caller.
            const std::unique_ptr<QValueAxis> removed(*axis);
            *axis = nullptr;
        }
    // Five upright labels (the ends and the quarters of the range): at the
    // dialog's size, 13 slanted labels of three digits were all elided to "...".
    m_axisX = new QValueAxis();
    m_axisX->setTickCount(5);

    m_axisY = new QValueAxis();
    // Both flags are read from the controller at each drawing, not from the check boxes.
    const bool normalized = m_controller != nullptr && m_controller->isNormalizedChartEnabled();
    const bool difference = m_controller != nullptr && m_controller->isHistogramDifferenceEnabled();
    // Picks the vertical range. A normalized difference can be negative and gets -1 to 1, a
    // normalized histogram 0 to 1. Otherwise the data decides: bins of 2, 5 and 9 give 2 to 9.
    if (normalized && difference)
        m_axisY->setRange(-1.0, 1.0);
    else if (normalized)
        m_axisY->setRange(0.0, 1.0);
    else if (smallest <= largest)
        m_axisY->setRange(double(smallest), double(largest));
    m_histogramChart->addSeries(range);
    // An axis has to belong to the chart before a series can be attached to it. The horizontal
    // axis serves the hidden line and the vertical one the bars, so the two scales stay
    // independent.
    m_histogramChart->addAxis(m_axisX, Qt::AlignBottom);
    range->attachAxis(m_axisX);
    m_histogramChart->addAxis(m_axisY, Qt::AlignLeft);
    m_barSeries->attachAxis(m_axisY);
    range->hide();
    compactAxes(m_histogramChart);
    m_histogramChart->setTitle(title);
}

void QDTITractStatistics::updateProfileData()
{
    if (m_controller == nullptr)
        return;
    // Asks for the controller's current bundle, while the legend name below comes from the combo
    // box. The two agree because a new choice in the box is passed to the controller at once.
    const auto profile = m_controller->getProfile(m_controller->getCurrentFiberTrackingNameIndex());
    const std::vector<float>& values = std::get<0>(profile);
    const std::vector<int>& counts = std::get<1>(profile);
    const QString name = m_bundles->currentText();
    const size_t n = values.size();
    // Half the length, rounded down, becomes position 0. With 101 values mid is 50 and the
    // positions run from -50 to 50; with 100 values mid is also 50 and they run from -50 to 49. An
    // empty profile gives 0, which pins both range boxes to 0.
    const float mid = std::floor(float(n) * 0.5f);
    std::cout << "profile size " << n << std::endl;
    std::cout << "profile mid " << mid << std::endl;
    m_profileChart->removeAllSeries();
    m_profileChart->addSeries(profileSeries(name, values, mid, false));
    // The default axes are derived from the series present, so this follows addSeries. It also
    // replaces the former axes, so the label style and the visible window have to be applied again
    // below.
    m_profileChart->createDefaultAxes();
    m_samplesChart->removeAllSeries();
    m_samplesChart->addSeries(profileSeries(name, counts, mid, true));
    m_samplesChart->createDefaultAxes();
    profileAxes(m_profileChart);
    profileAxes(m_samplesChart);
    const int half = int(mid);
    // The right bound first: the left box's change then passes both bounds on.
    m_right->setRange(0, half);
    // A box whose value changes runs its slot at once. From boxes at 0 and a half of 50, the
    // controller first receives 0 to 50 and then, from the left box, -50 to 50.
    m_right->setValue(half);
    m_left->setRange(-half, 0);
    m_left->setValue(-half);
    // Needed although the slots set the window too: a box that keeps its value sends no signal,
    // yet the axes are new and show their default span.
    setProfileWindow(m_left->value(), m_right->value());
}

// Draws one more bundle over the profiles already shown, without changing the controller's current
// bundle.
void QDTITractStatistics::pushButtonAddProfileClicked()
{
    if (m_controller == nullptr)
        return;
    const int k = m_addBundles->currentIndex();
    // Skips the placeholder and the current bundle, whose combo index is its controller index plus
    // one.
    if (k < 1 || k == m_controller->getCurrentFiberTrackingNameIndex() + 1)
        return;
    const auto profile = m_controller->getProfile(int16_t(k - 1));
    const std::vector<float>& values = std::get<0>(profile);
    const std::vector<int>& counts = std::get<1>(profile);
    const QString name = m_addBundles->currentText();
    const size_t n = values.size();
    // A profile is centred on its own middle, so bundles of different lengths line up at position
    // 0.
    const float mid = std::floor(float(n) * 0.5f);
    std::cout << "profile size " << n << std::endl;
    std::cout << "profile mid " << mid << std::endl;
    m_profileChart->addSeries(profileSeries(name, values, mid, false));
    m_profileChart->createDefaultAxes();
    m_samplesChart->addSeries(profileSeries(name, counts, mid, true));
    m_samplesChart->createDefaultAxes();
    profileAxes(m_profileChart);
    profileAxes(m_samplesChart);
    const int half = int(mid);
    // The bounds are widened but not narrowed. With boxes limited to -50 and 50, an added profile
    // of 141 values has a half of 70 and moves the boxes to -70 and 70; one of 61 values has a
    // half of 30 and leaves them as they are.
    if (m_left->minimum() > -half)
    {
        m_left->setRange(-half, 0);
        m_left->setValue(-half);
    }
    if (half > m_right->maximum())
    {
        m_right->setRange(0, half);
        m_right->setValue(half);
    }
    setProfileWindow(m_left->value(), m_right->value());
}

// Gives both charts the same span of positions, so a value and its sample count stay aligned. The
// axes change, the series keep their points.
void QDTITractStatistics::setProfileWindow(int left, int right)
{
    for (QChart* chart : {m_profileChart, m_samplesChart})
        if (QAbstractAxis* axis = firstAxis(chart))
            axis->setRange(left, right);
}

void QDTITractStatistics::spinBoxProfileRangeLeftValueChanged(int left)
{
    // The value from the signal is paired with the present value of the other box, so the
    // controller gets a complete window even though one end moved.
    if (m_controller != nullptr)
        m_controller->setFiberStepRange(left, m_right->value());
    setProfileWindow(left, m_right->value());
}

void QDTITractStatistics::spinBoxProfileRangeRightValueChanged(int right)
{
    if (m_controller != nullptr)
        m_controller->setFiberStepRange(m_left->value(), right);
    setProfileWindow(m_left->value(), right);
}

void QDTITractStatistics::checkBoxProfileRangeHighlightToggled(bool on)
{
    std::cout << "profile highlight " << (on ? 1 : 0) << std::endl;
    if (m_controller != nullptr)
        m_controller->setProfileHighlightActivated(on);
}

void QDTITractStatistics::checkBoxNormalizedChartToggled(bool on)
{
    // Nothing is redrawn here; updateData asks the controller for this flag the next time it
    // draws.
    if (m_controller != nullptr)
        m_controller->setNormalizedChartEnabled(on);
}

void QDTITractStatistics::checkBoxHistogramDifferenceToggled(bool on)
{
    // On its own this flag leaves the vertical range to the data; together with normalization it
    // makes the range -1 to 1.
    if (m_controller != nullptr)
        m_controller->setHistogramDifferenceEnabled(on);
}

void QDTITractStatistics::histogramSaveButtonclicked()
{
    std::cout << "histogram clicked" << std::endl;
    if (m_controller == nullptr)
        return;
    const QString name = askSaveFileName(this, tr("Save histogram file"), QString(), tr("(*.txt)"), "txt");
    // An empty name ends the save before anything is written.
    if (name.isEmpty())
        return;
    std::string error;
    // The name is converted to the platform's encoding for file names. If saving fails, the text
    // the controller left in error is shown to the user.
    if (!m_controller->saveHistogram(QFile::encodeName(name).toStdString(), &error))
        QMessageBox::warning(this, tr("Save histogram file"), QString::fromStdString(error));
}
