/*
 * Builds the rule sheet and keeps form_ as the one place that holds what the user has entered. The
 * constructor fills the controls from form_; from then on each control writes its edits back
 * there, and those that can change validity or layout also call refresh, which updates the
 * caption, the explanation, the Save button and the height. Saving reads form_ and not the
 * controls, so a new control must write its value there or it is missing from the record.
 */
#include <app/forwarding/ForwardingRuleEditor.hpp>

#include <app/ui/ThemedWidgets.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>
#include <utility>

namespace orrindel {

namespace {

constexpr int sheetWidth = 440;
constexpr int rowGap = 14;
constexpr int pairGap = 12;
constexpr int captionGap = 4;
constexpr int portWidth = 80;

// The order here is the order of the segments. The constructor searches the table for the form's
// type to select a segment, and a chosen segment's index is used here to get the type back.
constexpr std::array<std::pair<ForwardingType, const char*>, 3> types{{
    {ForwardingType::local, "Local (-L)"},
    {ForwardingType::remote, "Remote (-R)"},
    {ForwardingType::dynamic, "Dynamic (-D)"},
}};

QLineEdit* plainField(const QString& placeholder, const std::string& text) {
    auto* field = new QLineEdit;
    field->setFrame(false);
    field->setPlaceholderText(placeholder);
    field->setText(QString::fromStdString(text));
    return field;
}

QHBoxLayout* pairRow() {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(pairGap);
    return row;
}

// Lays a caption over a control that isn't wrapped in a LabeledField, as the type picker is not.
// The label gets its parent only when the column joins a layout that belongs to a widget.
QVBoxLayout* captioned(const QString& caption, QWidget* control) {
    auto* column = new QVBoxLayout;
    column->setSpacing(captionGap);
    column->addWidget(styledLabel(caption, QStringLiteral("muted"), QStringLiteral("caption")));
    column->addWidget(control);
    return column;
}

}  // namespace

ForwardingRuleEditor::ForwardingRuleEditor(const ForwardingRuleRecord& rule, const std::string& hostID,
                                           std::vector<HostRecord> hosts, OnSave onSave, ThemeManager& theme,
                                           QWidget* parent)
    : QDialog(parent), hosts_(std::move(hosts)), onSave_(std::move(onSave)), form_(ruleForm(rule, hostID)) {
    const QString title = QStringLiteral("Port forwarding rule");
    setWindowTitle(title);
    QVBoxLayout* layout = sheetColumn(*this, sheetWidth, rowGap);
    layout->addLayout(sheetHeader(*this, title, theme));

    hostRow_ = new QWidget;
    hostPicker_ = new QComboBox;
    hostPicker_->setFrame(false);
    // The picker's width hint comes from a minimum of eight characters and not from its longest
    // entry, so a long host label doesn't dictate the width.
    hostPicker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    hostPicker_->setMinimumContentsLength(8);
    // Stays -1, no selection, when no offered host matches. Adding the first item to an empty
    // combo box selects it, so without the explicit setCurrentIndex the picker would show the
    // first host while form_ still held another id.
    int chosen = -1;
    for (const HostRecord& host : hosts_) {
        hostPicker_->addItem(hostPickerRowText(host), QString::fromStdString(host.id));
        if (host.id == form_.hostID) chosen = hostPicker_->count() - 1;
    }
    // A host id the list cannot show stays the form's until the user picks.
    hostPicker_->setCurrentIndex(chosen);
    // activated is emitted for a choice by the user and not for setCurrentIndex, so selecting an
    // entry from code leaves form_.hostID as it was.
    connect(hostPicker_, &QComboBox::activated, this, [this](int index) {
        form_.hostID = hostPicker_->itemData(index).toString().toStdString();
        refresh();
    });
    auto* hostColumn = new QVBoxLayout(hostRow_);
    hostColumn->setContentsMargins(0, 0, 0, 0);
    hostColumn->setSpacing(captionGap);
    auto* hostField = new LabeledField(QStringLiteral("Host"), hostPicker_, theme);
    hostColumn->addWidget(hostField);
    // With no hosts offered the row is hidden, and the rule keeps the hostID the sheet was opened
    // with.
    hostRow_->setVisible(!hosts_.empty());
    layout->addWidget(hostRow_);

    QStringList typeNames;
    int typeIndex = 0;
    for (std::size_t i = 0; i < types.size(); ++i) {
        typeNames << QString::fromLatin1(types[i].second);
        if (types[i].first == form_.type) typeIndex = static_cast<int>(i);
    }
    type_ = new SegmentedControl(typeNames, theme);
    type_->setAccessibleName(QStringLiteral("Type"));
    type_->setCurrentIndex(typeIndex);
    // Connected after the initial index is set, because refresh uses rows, labels and buttons that
    // are created further down and are still null here.
    connect(type_, &SegmentedControl::currentChanged, this, [this](int index) {
        form_.type = types[static_cast<std::size_t>(index)].first;
        refresh();
    });
    layout->addLayout(captioned(QStringLiteral("Type"), type_));

    bindAddr_ = plainField(QStringLiteral("127.0.0.1"), form_.bindAddr);
    bindPort_ = plainField(QStringLiteral("0 = auto"), form_.bindPort);
    bindPort_->setFixedWidth(portWidth);
    bindAddrRow_ = new LabeledField(bindCaption(form_.type), bindAddr_, theme);
    QHBoxLayout* bindRow = pairRow();
    bindRow->addWidget(bindAddrRow_, 1);
    bindRow->addWidget(new LabeledField(QStringLiteral("Port"), bindPort_, theme), 0);
    layout->addLayout(bindRow);

    destAddr_ = plainField(QStringLiteral("localhost"), form_.destAddr);
    destPort_ = plainField(QStringLiteral("5432"), form_.destPort);
    destPort_->setFixedWidth(portWidth);
    destRow_ = new QWidget;
    QHBoxLayout* destination = pairRow();
    destRow_->setLayout(destination);
    destination->addWidget(new LabeledField(QStringLiteral("Destination host"), destAddr_, theme), 1);
    auto* destPortField = new LabeledField(QStringLiteral("Port"), destPort_, theme);
    // Both port fields carry the caption "Port"; the accessible names tell them apart for a screen
    // reader.
    destPort_->setAccessibleName(QStringLiteral("Destination port"));
    destination->addWidget(destPortField, 0);
    layout->addWidget(destRow_);
    bindPort_->setAccessibleName(QStringLiteral("Bind port"));

    // Ties a text field to one member of the form. textEdited reports typing but not setText, so
    // code that sets a field's text must update form_ as well. The text is stored untrimmed: a
    // blank in a port makes the form invalid.
    const auto edits = [this](QLineEdit* field, std::string ForwardingRuleForm::*member) {
        connect(field, &QLineEdit::textEdited, this, [this, member](const QString& text) {
            form_.*member = text.toStdString();
            refresh();
        });
    };
    edits(bindAddr_, &ForwardingRuleForm::bindAddr);
    edits(bindPort_, &ForwardingRuleForm::bindPort);
    edits(destAddr_, &ForwardingRuleForm::destAddr);
    edits(destPort_, &ForwardingRuleForm::destPort);

    explanation_ = styledLabel({}, QStringLiteral("faint"), QStringLiteral("footnote"));
    explanation_->setWordWrap(true);
    layout->addWidget(explanation_);

    enabled_ = new QCheckBox(QStringLiteral("Open automatically on connect"));
    enabled_->setProperty("tone", QStringLiteral("secondary"));
    enabled_->setChecked(form_.enabled);
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) { form_.enabled = on; });
    layout->addWidget(enabled_);

    const SheetClosingRow buttons = sheetClosingRow(*this, QStringLiteral("Cancel"), QStringLiteral("Save"));
    cancel_ = buttons.dismiss;
    save_ = buttons.primary;
    connect(save_, &QPushButton::clicked, this, &ForwardingRuleEditor::save);
    layout->addLayout(buttons.layout);

    // Done once all the controls are in the sheet's layout, since setTabOrder needs both widgets
    // in the same window.
    QWidget* order[] = {hostPicker_, type_, bindAddr_, bindPort_, destAddr_, destPort_, enabled_, cancel_, save_};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    // The first refresh has to wait until every widget it touches exists; it fits the sheet to the
    // rule's initial type. Focus then goes to the first visible control, which is the type picker
    // when the host row is hidden.
    refresh();
    (hosts_.empty() ? static_cast<QWidget*>(type_) : hostPicker_)->setFocus(Qt::OtherFocusReason);
}

void ForwardingRuleEditor::refresh() {
    const bool dynamic = form_.type == ForwardingType::dynamic;
    bindAddrRow_->titleLabel()->setText(bindCaption(form_.type));
    destRow_->setVisible(!dynamic);
    explanation_->setText(ruleExplanation(form_.type));
    save_->setEnabled(isValid());

    // Showing or hiding the destination and changing the wrapped explanation alter the height
    // needed. Cached size hints are dropped and the layout is run again before measuring, or the
    // sheet would keep the height of the previous type. Wrapped text makes the height depend on
    // the width, so it is asked for at the sheet's width where the layout supports that.
    layout()->invalidate();
    layout()->activate();
    setFixedHeight(hasHeightForWidth() ? heightForWidth(sheetWidth) : sizeHint().height());
}

void ForwardingRuleEditor::save() {
    // saved_ is set before onSave_ runs, so a second call arriving during the callback does
    // nothing. ruleFromForm checks validity again because save can be called directly, without the
    // button that refresh disables.
    if (saved_) return;
    const std::optional<ForwardingRuleRecord> rule = ruleFromForm(form_);
    if (!rule) return;
    saved_ = true;
    if (onSave_) onSave_(*rule);
    accept();
}

}  // namespace orrindel
