/*
 * Builds the widgets of both register forms in code. Each setupUi() passes its own size and texts
 * to the shared build(), which creates, names and nests the widgets from the outside in, with
 * small helpers for the repeated kinds. The object names are more than labels: the panel's slots
 * are connected through them. The members are plain pointers that stay null until setupUi() has
 * run, so nothing may use them earlier; the widgets belong to their Qt parents and go with the
 * form.
 */
#pragma once

#include <QCheckBox>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSizePolicy>
#include <QVBoxLayout>
#include <QWidget>

/// The register forms: the "Affine Registering" group with Register, Load and
/// Save, and the "Landmark Picking" group with a status box and a button for
/// each volume. The tool panel and the tool-tab form share the object names
/// and the layout and differ in size and tooltips.
class Ui_RegisterForm
{
public:
    // What differs between the two forms. setupUi() fills it by position, so a field moved or
    // inserted here must be moved or inserted in both lists too; neighbouring strings would
    // otherwise swap without a compile error.
    struct Texts
    {
        // Used when the form widget has no object name of its own yet.
        const char* formName;
        // Width and height are only the starting size, given to resize(); the form can change size
        // afterwards.
        int width;
        int height;
        // This and the strings below are tooltip sentences, which build() passes through tip().
        const char* form;
        const char* registerButton;
        const char* loadButton;
        const char* saveButton;
        const char* landmarkGroup;
    };

    QVBoxLayout* verticalLayout = nullptr;
    /// Which ticked tab is the reference and which the floating one.
    QLabel* m_labelPairRoles = nullptr;
    // Container for everything below the roles label.
    QWidget* widget = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QGroupBox* groupBox = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QVBoxLayout* verticalLayout_3 = nullptr;
    QPushButton* m_pushButtonRegister = nullptr;
    QPushButton* m_pushButtonLoadRegister = nullptr;
    QPushButton* m_pushButtonSaveRegister = nullptr;
    // Lies inside groupBox, not beside it, so disabling or hiding the outer group takes the
    // landmark buttons along.
    QGroupBox* groupBox_2 = nullptr;
    QVBoxLayout* verticalLayout_4 = nullptr;
    QHBoxLayout* horizontalLayout_4 = nullptr;
    // Shows whether the reference landmark is picked; refresh() sets it from the controller. The
    // box for the floating landmark works the same way.
    QCheckBox* m_checkBoxRefLandmarkStatus = nullptr;
    QPushButton* m_pushButtonReferenceLandmark = nullptr;
    QHBoxLayout* horizontalLayout_5 = nullptr;
    QCheckBox* m_checkBoxFloatLandmarkStatus = nullptr;
    QPushButton* m_pushButtonFloatingLandmark = nullptr;

protected:
    // The markup makes Qt treat the tooltip as rich text, which wraps long sentences where plain
    // text would stay on one line. The sentence is inserted without escaping, so "&" or an angle
    // bracket in it would be read as markup.
    static QString tip(const char* sentence)
    {
        return QStringLiteral("<html><head/><body><p>%1</p></body></html>").arg(QString::fromUtf8(sentence));
    }

    // Expects a form without a layout, since a QWidget accepts only one. Parents are created
    // before their children, and the order of the addWidget() and addLayout() calls is the order
    // on screen.
    void build(QWidget* form, const Texts& texts)
    {
        // A name the caller has already set is kept.
        if (form->objectName().isEmpty())
            form->setObjectName(QString::fromUtf8(texts.formName));
        form->resize(texts.width, texts.height);
        form->setWindowTitle(QStringLiteral("Form"));
        form->setToolTip(tip(texts.form));

        // Passing the form installs this as its top layout; the same goes for the layouts built on
        // `widget`, groupBox and groupBox_2.
        verticalLayout = new QVBoxLayout(form);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setContentsMargins(0, 0, 0, 0);
        verticalLayout->setSpacing(1);
        m_labelPairRoles = new QLabel(form);
        m_labelPairRoles->setObjectName(QStringLiteral("m_labelPairRoles"));
        // One line in a smaller font that does not widen the panel (long
        // file names are cut).
        QFont small = m_labelPairRoles->font();
        // A 10 point font becomes 8 point.
        small.setPointSizeF(small.pointSizeF() * 0.8);
        m_labelPairRoles->setFont(small);
        // Ignored takes the text's width out of the layout's reckoning; Fixed holds the label to
        // its own height, so spare height goes to `widget`.
        m_labelPairRoles->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        m_labelPairRoles->setToolTip(
            tip("The first tab ticked is the reference, the second the floating volume registered to it."));
        verticalLayout->addWidget(m_labelPairRoles);
        widget = new QWidget(form);
        widget->setObjectName(QStringLiteral("widget"));
        widget->setToolTip(tip("Align two volume by affine transformations."));
        verticalLayout->addWidget(widget);

        horizontalLayout_3 = new QHBoxLayout(widget);
        horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
        horizontalLayout_3->setContentsMargins(1, 1, 1, 1);
        groupBox = new QGroupBox(widget);
        groupBox->setObjectName(QStringLiteral("groupBox"));
        groupBox->setTitle(QStringLiteral("Affine Registering"));
        groupBox->setToolTip(tip("Register two checked volumes using affine transformation."));
        horizontalLayout_3->addWidget(groupBox);

        horizontalLayout = new QHBoxLayout(groupBox);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setContentsMargins(4, 4, 2, 2);

        // Made without a parent because groupBox already has its layout; addLayout() below adopts
        // it.
        verticalLayout_3 = new QVBoxLayout();
        verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
        verticalLayout_3->setSpacing(1);
        // A margin of -1 leaves that side unset, so Qt chooses its value.
        verticalLayout_3->setContentsMargins(0, -1, -1, 0);
        m_pushButtonRegister = button(groupBox, "m_pushButtonRegister", "Register", texts.registerButton);
        // Disabled until refresh() finds a controller that allows registering.
        m_pushButtonRegister->setEnabled(false);
        // A click therefore leaves the button down, and the click slot has to release it.
        m_pushButtonRegister->setCheckable(true);
        m_pushButtonLoadRegister = button(groupBox, "m_pushButtonLoadRegister", "Load", texts.loadButton);
        m_pushButtonSaveRegister = button(groupBox, "m_pushButtonSaveRegister", "Save", texts.saveButton);
        verticalLayout_3->addWidget(m_pushButtonRegister);
        verticalLayout_3->addWidget(m_pushButtonLoadRegister);
        verticalLayout_3->addWidget(m_pushButtonSaveRegister);
        horizontalLayout->addLayout(verticalLayout_3);

        groupBox_2 = new QGroupBox(groupBox);
        groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
        groupBox_2->setTitle(QStringLiteral("Landmark Picking"));
        groupBox_2->setToolTip(tip(texts.landmarkGroup));
        horizontalLayout->addWidget(groupBox_2);
        verticalLayout_4 = new QVBoxLayout(groupBox_2);
        verticalLayout_4->setObjectName(QStringLiteral("verticalLayout_4"));
        verticalLayout_4->setSpacing(3);
        verticalLayout_4->setContentsMargins(3, 3, 3, 3);

        // row() adds the new line to the group at once, so the reference line comes above the
        // floating one because it is made first.
        horizontalLayout_4 = row(verticalLayout_4, "horizontalLayout_4");
        m_checkBoxRefLandmarkStatus = status(groupBox_2, "m_checkBoxRefLandmarkStatus");
        m_pushButtonReferenceLandmark =
            button(groupBox_2, "m_pushButtonReferenceLandmark", "Pick reference volume landmark",
                   "Press and follow the instruction to select a point in the checked reference volume.");
        m_pushButtonReferenceLandmark->setStatusTip(QString());
        // The box and the button already have groupBox_2 as parent; the layout only places them
        // side by side.
        horizontalLayout_4->addWidget(m_checkBoxRefLandmarkStatus);
        horizontalLayout_4->addWidget(m_pushButtonReferenceLandmark);

        horizontalLayout_5 = row(verticalLayout_4, "horizontalLayout_5");
        m_checkBoxFloatLandmarkStatus = status(groupBox_2, "m_checkBoxFloatLandmarkStatus");
        m_pushButtonFloatingLandmark =
            button(groupBox_2, "m_pushButtonFloatingLandmark", "Pick floating volume landmark",
                   "Press and follow the instruction to select a correspondence in the checked floating volume.");
        m_pushButtonFloatingLandmark->setStatusTip(QString());
        horizontalLayout_5->addWidget(m_checkBoxFloatLandmarkStatus);
        horizontalLayout_5->addWidget(m_pushButtonFloatingLandmark);
    }

private:
    // The name must match the middle part of an on_..._clicked slot, or the button stays
    // unconnected. The button is given a parent but no place: the caller has to add it to a
    // layout.
    static QPushButton* button(QWidget* parent, const char* name, const char* text, const char* tooltip)
    {
        auto* b = new QPushButton(parent);
        b->setObjectName(QString::fromUtf8(name));
        b->setText(QString::fromUtf8(text));
        b->setToolTip(tip(tooltip));
        return b;
    }
    // Has no text of its own, as the button beside it says which landmark is meant.
    static QCheckBox* status(QWidget* parent, const char* name)
    {
        auto* box = new QCheckBox(parent);
        box->setObjectName(QString::fromUtf8(name));
        box->setText(QString());
        box->setToolTip(tip("User action feedback."));
        return box;
    }
    // Created without a parent and handed to `into`, which then owns it; the returned pointer is
    // for filling the line. Only the left and right margins are set here.
    static QHBoxLayout* row(QVBoxLayout* into, const char* name)
    {
        auto* layout = new QHBoxLayout();
        layout->setObjectName(QString::fromUtf8(name));
        layout->setContentsMargins(3, -1, 3, -1);
        into->addLayout(layout);
        return layout;
    }
};

/// The tool panel's form (367 x 140).
class Ui_QToolRegister : public Ui_RegisterForm
{
public:
    void setupUi(QWidget* form)
    {
        // The list becomes a temporary Texts that lives until build() returns. That is long
        // enough, because build() copies the strings into the widgets and keeps no pointer to
        // them.
        build(form, {"QToolRegister", 367, 140, "Affine Registration.",
                     "Start alignment processing of checked floating volume to checked reference volume.",
                     "Load affine transformation from a file.", "Save computed affine transformation in a file.",
                     "Improvement in the first guess."});
    }
};

/// The tool-tab form (785 x 93).
class Ui_QTabRegister : public Ui_RegisterForm
{
public:
    void setupUi(QWidget* form)
    {
        // Same order of values as for the tool panel: name, width, height, then the tooltips for
        // the form, Register, Load, Save and the landmark group.
        build(form, {"QTabRegister", 785, 93, "Align 2 selected volumes using affine transformations.",
                     "Start alignment processing of checked floating volume to checked reference volume.",
                     "Load a saved transformation from a file.", "Save the computed transformation in a file.",
                     "Provide a correspondence (optional, before pressing \"Register\") ."});
    }
};
