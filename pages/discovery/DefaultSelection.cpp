/*
 * Modal dialog in one of three modes fixed at construction: the network SDK groups, the HTTP
 * categories, or a choice from a drop-down (FactoryResetType). In both box modes the network box
 * has a further choice between two radio buttons. The constructor shows only its mode's widgets,
 * styles the dialog for the current edition, fills every text, widens the layout to fit and wires
 * the boxes so that Confirm and the select-all box follow every change. Nothing is stored while
 * the user clicks: OnClickConfirm copies the current mode's widgets into m_netSdk, m_http or
 * m_resetType and sets m_confirmed, which netSdkChoice, httpChoice and anyChosen read afterwards.
 */
#include "DefaultSelection.h"

#include <algorithm>
#include <iterator>

#include "TextRoom.h"
#include "ZNAppSetting.h"
#include "ui_DefaultSelection.h"

namespace {

// One edition's look: a sheet for the dialog and one shared by both buttons.
struct EditionStyle {
    int edition;
    const char* dialogSheet;
    const char* buttonSheet;
    bool defaultButtonName;   // the buttons take the style sheet key "QPushButtonDefault"
};

// A disabled button (Confirm while the network choice is open) keeps the
// shared sheet's grey look rather than the brand colour, on which its grey
// text would hardly show.
#define DCT_BRAND_BUTTON(colour) \
    "QPushButton { background-color:" colour "; } " \
    "QPushButton:disabled { background-color:#dddddd; color:#595959; }"

const EditionStyle kEditionStyles[] = {
    {34, "background-color:#F5F5F5;", DCT_BRAND_BUTTON("#941A31"), true},
    {53, "background-color:#F5F5F5;", DCT_BRAND_BUTTON("#941A31"), true},
    {57, "background-color:rgb(243,245,244);", DCT_BRAND_BUTTON("#0CA0C7"), false},
    {58, "background-color:rgb(185,185,185);", DCT_BRAND_BUTTON("rgb(222,31,38)"), false},
    {59, "background-color:rgb(216,157,31);", DCT_BRAND_BUTTON("rgb(243,108,33)"), true},
};

#undef DCT_BRAND_BUTTON

} // namespace

DefaultSelection::DefaultSelection(QWidget* parent, int mode)
    : QDialog(parent)
    , ui(new Ui::DefaultSelection)
    , m_mode(mode)
{
    ui->setupUi(this);
    const QList<QWidget*> netSdkGroup = {
        ui->m_cAll, ui->m_cAlarm, ui->m_cDevice, ui->m_cDisplay, ui->m_cRecord, ui->m_cSystem,
        ui->m_cNetwork, ui->m_cPairing, ui->m_cAdvanced, ui->m_cIntelligent, ui->m_rAll, ui->m_rExceptNetwork,
    };
    const QList<QWidget*> httpGroup = {
        ui->m_cHttpAI, ui->m_cHttpAlarm, ui->m_cHttpDevice, ui->m_cHttpRecord, ui->m_cHttpSystem,
        ui->m_cHttpChannel, ui->m_cHttpNetwork, ui->m_cHttpAll, ui->m_cHttpEvent, ui->m_rAll, ui->m_rExceptNetwork,
    };
    // The two radio buttons are in both lists. Because the other mode's list is hidden before this
    // mode's list is shown, they end up shown here, and applyNetworkRule then hides them unless
    // the network box is ticked.
    switch (m_mode) {
    case HttpCategories:
        showGroup(netSdkGroup, false);
        showGroup({ui->m_pComCloudType}, false);
        showGroup(httpGroup, true);
        applyNetworkRule(ui->m_cHttpNetwork);
        break;
    case NetSdkGroups:
        showGroup(httpGroup, false);
        showGroup({ui->m_pComCloudType}, false);
        showGroup(netSdkGroup, true);
        applyNetworkRule(ui->m_cNetwork);
        break;
    case FactoryResetType:
        showGroup(netSdkGroup, false);
        showGroup(httpGroup, false);
        showGroup({ui->m_pComCloudType}, true);
        break;
    default:
        break;
    }
    // The column of the other mode goes with its boxes: widened for its
    // texts, an empty column would lie over the boxes shown, hide them (the
    // editions that give the dialog a surface paint it over them) and take
    // their clicks.
    ui->verticalLayoutWidget->setVisible(m_mode != HttpCategories && m_mode != FactoryResetType);
    ui->verticalLayoutWidget_3->setVisible(m_mode != NetSdkGroups && m_mode != FactoryResetType);
    ui->verticalLayoutWidget_2->setVisible(m_mode != FactoryResetType);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    const int edition = ZNAppSetting::GetInstance()->GetCompany();
    // Only a matching entry applies; an edition not in the table keeps the form's look.
    for (const EditionStyle& style : kEditionStyles) {
        if (style.edition != edition)
            continue;
        setStyleSheet(QString::fromLatin1(style.dialogSheet));
        for (QPushButton* button : {ui->m_bConfirm, ui->m_bCancel}) {
            if (style.defaultButtonName)
                button->setObjectName(QStringLiteral("QPushButtonDefault"));
            button->setStyleSheet(QString::fromLatin1(style.buttonSheet));
        }
    }

    setWindowTitle(ZNAppSetting::GetText(221));
    const struct {
        QAbstractButton* button;
        int text;
    } kTexts[] = {
        {ui->m_bConfirm, 216}, {ui->m_bCancel, 217}, {ui->m_cAll, 235}, {ui->m_cAdvanced, 209},
        {ui->m_cAlarm, 214}, {ui->m_cDevice, 211}, {ui->m_cDisplay, 207}, {ui->m_cIntelligent, 210},
        {ui->m_cNetwork, 215}, {ui->m_cPairing, 213}, {ui->m_cRecord, 208}, {ui->m_cSystem, 212},
        {ui->m_rExceptNetwork, 218}, {ui->m_rAll, 219}, {ui->m_cHttpAll, 87}, {ui->m_cHttpChannel, 236},
        {ui->m_cHttpRecord, 71}, {ui->m_cHttpEvent, 194}, {ui->m_cHttpAlarm, 67}, {ui->m_cHttpAI, 195},
        {ui->m_cHttpNetwork, 70}, {ui->m_cHttpDevice, 68}, {ui->m_cHttpSystem, 72},
    };
    for (const auto& entry : kTexts)
        entry.button->setText(ZNAppSetting::GetText(entry.text));
    ui->m_lTip->setText(ZNAppSetting::GetText(220));
    // Replaces whatever items the form held, so the index stored by OnClickConfirm counts from the
    // first text added here.
    ui->m_pComCloudType->clear();
    for (int text : {303, 302, 301})
        ui->m_pComCloudType->addItem(ZNAppSetting::GetText(text));
    ui->m_pComCloudType->setCurrentIndex(0);
    // Must follow the mode's visibility and all the texts, because it measures the texts and skips
    // the blocks that are hidden.
    fitToTexts();
    // A widened column must not reach over the radio pair and take its clicks.
    ui->verticalLayoutWidget_2->raise();

    connect(ui->m_cNetwork, &QCheckBox::clicked, this, &DefaultSelection::OnClickNetwork);
    connect(ui->m_cHttpNetwork, &QCheckBox::clicked, this, &DefaultSelection::OnClickHttpNetwork);
    connect(ui->m_rExceptNetwork, &QRadioButton::clicked, this, &DefaultSelection::OnClickExcept);
    connect(ui->m_rAll, &QRadioButton::clicked, this, &DefaultSelection::OnClickAll);
    connect(ui->m_bConfirm, &QPushButton::clicked, this, &DefaultSelection::OnClickConfirm);
    connect(ui->m_bCancel, &QPushButton::clicked, this, &DefaultSelection::OnClickCancel);
    connect(ui->m_cAll, &QCheckBox::clicked, this, &DefaultSelection::OnClickMediaSelectAll);
    connect(ui->m_cHttpAll, &QCheckBox::clicked, this, &DefaultSelection::OnClickHttpSelectAll);
    // Confirm and the select-all box follow every group box, ticked by hand
    // or by a select-all box.
    for (QCheckBox* box : groupBoxes()) {
        connect(box, &QCheckBox::toggled, this, &DefaultSelection::updateConfirm);
        connect(box, &QCheckBox::toggled, this, &DefaultSelection::updateSelectAll);
    }
    // ... and the network choice: keeping the network settings is not "all".
    for (QRadioButton* radio : {ui->m_rExceptNetwork, ui->m_rAll})
        connect(radio, &QRadioButton::toggled, this, &DefaultSelection::updateSelectAll);
    // First state of Confirm. In the drop-down mode there is no group and no network box, so it
    // stays enabled.
    updateConfirm();
}

DefaultSelection::~DefaultSelection()
{
    delete ui;
}

// Widens the buttons, the tip, the groups and the drop-down to their texts and grows the dialog to
// hold them; nothing is ever narrowed.
void DefaultSelection::fitToTexts()
{
    // Polishes the dialog and its children before anything is measured, so the widths reflect the
    // edition's style sheet.
    ensurePolished();
    for (QPushButton* button : {ui->m_bConfirm, ui->m_bCancel})
        button->setFixedWidth(qMax(button->minimumWidth(), TextRoom::neededWidth(button)));
    // The widest child of a group counts whether it is shown now or not: the
    // radio buttons come and go with the network box.
    auto widest = [](QWidget* container) {
        int width = 0;
        for (QWidget* child : container->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            width = qMax(width, qMax(child->sizeHint().width(), TextRoom::neededWidth(child)));
        }
        const QMargins margins = container->layout() ? container->layout()->contentsMargins() : QMargins();
        return width + margins.left() + margins.right();
    };
    // The type list holds its longest name beside the arrow, with room to spare.
    const int typeWidth = TextRoom::neededWidth(ui->m_pComCloudType) + 24;
    struct Block {
        QWidget* widget;
        int needed;
        bool centred;   // grows on both sides; the groups keep their left edge
    };
    const Block allBlocks[] = {
        {ui->m_lTip, TextRoom::neededWidth(ui->m_lTip), true},
        {ui->horizontalLayoutWidget, ui->horizontalLayout->sizeHint().width(), true},
        {ui->verticalLayoutWidget, widest(ui->verticalLayoutWidget), false},
        {ui->verticalLayoutWidget_2, widest(ui->verticalLayoutWidget_2), false},
        {ui->verticalLayoutWidget_3, widest(ui->verticalLayoutWidget_3), false},
        {ui->m_pComCloudType, typeWidth, true},
    };
    // Only what the dialog's mode shows takes room.
    QList<Block> blocks;
    for (const Block& block : allBlocks) {
        // isHidden rather than isVisible: the dialog is not shown yet, so isVisible would be false
        // for every block, while isHidden marks only what this mode hid.
        if (!block.widget->isHidden())
            blocks.append(block);
    }
    int left = 10;
    int right = width() - 10;
    for (const auto& block : blocks) {
        QRect place = block.widget->geometry();
        // A centred block spreads its growth both ways. For example, a block 300 wide at x 20 that
        // needs 360 grows by 60 and moves 30 left to x -10; a group grows only to the right.
        if (block.needed > place.width()) {
            const int grow = block.needed - place.width();
            place.setWidth(block.needed);
            if (block.centred)
                place.translate(-grow / 2, 0);
            block.widget->setGeometry(place);
        }
        left = qMin(left, place.left());
        right = qMax(right, place.right());
    }
    // Wider than the dialog: the dialog grows and the form moves with it.
    if (left < 10 || right > width() - 10) {
        const int shift = 10 - left;
        for (const auto& block : blocks)
            block.widget->move(block.widget->x() + shift, block.widget->y());
        resize(right - left + 21, height());
    }
}

bool DefaultSelection::netSdkChoice(int choice) const
{
    // An index outside the array reads as not chosen.
    return choice >= 0 && choice < NetSdkChoiceCount && m_netSdk[choice];
}

bool DefaultSelection::httpChoice(int choice) const
{
    return choice >= 0 && choice < HttpChoiceCount && m_http[choice];
}

bool DefaultSelection::anyChosen() const
{
    switch (m_mode) {
    case NetSdkGroups:
        // Reads what OnClickConfirm stored, the network radio entries included, not the boxes.
        return std::find(std::begin(m_netSdk), std::end(m_netSdk), true) != std::end(m_netSdk);
    case HttpCategories:
        return std::find(std::begin(m_http), std::end(m_http), true) != std::end(m_http);
    case FactoryResetType:
        // True whatever is stored; the drop-down is set to its first item in the constructor.
        return true;
    default:
        return false;
    }
}

void DefaultSelection::showGroup(const QList<QWidget*>& widgets, bool shown)
{
    for (QWidget* widget : widgets) {
        widget->setEnabled(shown);
        widget->setVisible(shown);
    }
}

void DefaultSelection::clearRadios()
{
    for (QRadioButton* radio : {ui->m_rExceptNetwork, ui->m_rAll}) {
        // An auto-exclusive radio cannot be unchecked while it is its group's checked button, so
        // exclusivity is lifted for setChecked(false) and restored afterwards.
        radio->setAutoExclusive(false);
        radio->setChecked(false);
        radio->setAutoExclusive(true);
    }
}

void DefaultSelection::applyNetworkRule(QCheckBox* network)
{
    // Either way the radios end unchecked. Ticking network therefore leaves Confirm disabled until
    // one radio is picked, and unticking it leaves both false for OnClickConfirm.
    if (network->isChecked()) {
        showGroup({ui->m_rExceptNetwork, ui->m_rAll}, true);
        clearRadios();
    } else {
        clearRadios();
        showGroup({ui->m_rExceptNetwork, ui->m_rAll}, false);
    }
    updateConfirm();
}

QCheckBox* DefaultSelection::selectAllBox() const
{
    switch (m_mode) {
    case NetSdkGroups:
        return ui->m_cAll;
    case HttpCategories:
        return ui->m_cHttpAll;
    default:
        return nullptr;
    }
}

void DefaultSelection::updateSelectAll()
{
    // The select-all box ("All", "All, network included") says what the
    // groups and the network choice say: ticked while every group is and the
    // network settings are not kept, unticked once one group is not or the
    // user keeps the network settings. What is sent is read from the groups
    // and the network choice, never from this box.
    QCheckBox* all = selectAllBox();
    const QList<QCheckBox*> groups = groupBoxes();
    // An empty list, as in the drop-down mode, never counts as every group ticked.
    const bool every = !groups.isEmpty()
        && std::all_of(groups.begin(), groups.end(), [](const QCheckBox* box) { return box->isChecked(); });
    const QCheckBox* network = networkBox();
    const bool networkKept = network && network->isChecked() && ui->m_rExceptNetwork->isChecked();
    // For example, all nine network SDK boxes ticked with all-but-network chosen leaves All
    // unticked; picking the other radio ticks it again through the radios' toggled connection.
    if (all)
        all->setChecked(every && !networkKept);
}

QCheckBox* DefaultSelection::networkBox() const
{
    switch (m_mode) {
    case NetSdkGroups:
        return ui->m_cNetwork;
    case HttpCategories:
        return ui->m_cHttpNetwork;
    default:
        return nullptr;
    }
}

QList<QCheckBox*> DefaultSelection::groupBoxes() const
{
    switch (m_mode) {
    case NetSdkGroups:
        return {ui->m_cAlarm, ui->m_cDevice, ui->m_cRecord, ui->m_cSystem, ui->m_cDisplay,
                ui->m_cNetwork, ui->m_cPairing, ui->m_cAdvanced, ui->m_cIntelligent};
    case HttpCategories:
        return {ui->m_cHttpAI, ui->m_cHttpAlarm, ui->m_cHttpEvent, ui->m_cHttpDevice, ui->m_cHttpRecord,
                ui->m_cHttpSystem, ui->m_cHttpChannel, ui->m_cHttpNetwork};
    default:
        return {};
    }
}

void DefaultSelection::updateConfirm()
{
    const QList<QCheckBox*> groups = groupBoxes();
    // Needs a non-empty list, so the drop-down mode never disables Confirm for lack of a group.
    const bool noGroup = !groups.isEmpty()
        && std::none_of(groups.begin(), groups.end(), [](const QCheckBox* box) { return box->isChecked(); });
    const QCheckBox* network = networkBox();
    // Network ticked with neither radio picked, which is the state applyNetworkRule leaves right
    // after a tick.
    const bool undecided = network && network->isChecked() && !ui->m_rAll->isChecked()
        && !ui->m_rExceptNetwork->isChecked();
    ui->m_bConfirm->setEnabled(!noGroup && !undecided);
}

void DefaultSelection::OnClickNetwork()
{
    applyNetworkRule(ui->m_cNetwork);
}

void DefaultSelection::OnClickHttpNetwork()
{
    applyNetworkRule(ui->m_cHttpNetwork);
}

void DefaultSelection::OnClickAll()
{
    ui->m_rExceptNetwork->setChecked(false);
    updateConfirm();
}

void DefaultSelection::OnClickExcept()
{
    ui->m_rAll->setChecked(false);
    updateConfirm();
}

void DefaultSelection::OnClickMediaSelectAll()
{
    // Read before the loop: each setChecked below runs updateSelectAll, which unticks this box
    // until the last group is ticked.
    const bool checked = ui->m_cAll->isChecked();
    for (QCheckBox* box : {ui->m_cAlarm, ui->m_cDevice, ui->m_cRecord, ui->m_cSystem, ui->m_cDisplay,
                           ui->m_cNetwork, ui->m_cPairing, ui->m_cAdvanced, ui->m_cIntelligent})
        box->setChecked(checked);
    // Ticking everything ticks the network box, so the radios appear cleared and Confirm waits for
    // a network choice; unticking everything hides them.
    applyNetworkRule(ui->m_cNetwork);
}

void DefaultSelection::OnClickHttpSelectAll()
{
    const bool checked = ui->m_cHttpAll->isChecked();
    for (QCheckBox* box : {ui->m_cHttpAI, ui->m_cHttpAlarm, ui->m_cHttpEvent, ui->m_cHttpDevice, ui->m_cHttpRecord,
                           ui->m_cHttpSystem, ui->m_cHttpChannel, ui->m_cHttpNetwork})
        box->setChecked(checked);
    applyNetworkRule(ui->m_cHttpNetwork);
}

void DefaultSelection::OnClickConfirm()
{
    // No group, or network without a choice between all and all but the
    // settings, says nothing that could be sent: not confirmed.
    if (!ui->m_bConfirm->isEnabled())
        return;
    m_confirmed = true;
    switch (m_mode) {
    case HttpCategories: {
        const bool network = ui->m_cHttpNetwork->isChecked();
        m_http[HttpChannel] = ui->m_cHttpChannel->isChecked();
        m_http[HttpRecord] = ui->m_cHttpRecord->isChecked();
        m_http[HttpAlarm] = ui->m_cHttpAlarm->isChecked();
        m_http[HttpNetwork] = network;
        m_http[HttpDevice] = ui->m_cHttpDevice->isChecked();
        m_http[HttpSystem] = ui->m_cHttpSystem->isChecked();
        m_http[HttpAi] = ui->m_cHttpAI->isChecked();
        m_http[HttpEvent] = ui->m_cHttpEvent->isChecked();
        // Both radio entries are also tied to the network box: with it unticked both stay false
        // whatever the radios hold, and all-network takes precedence if both read checked.
        m_http[HttpAllNetwork] = ui->m_rAll->isChecked() && network;
        m_http[HttpExceptNetwork] = !m_http[HttpAllNetwork] && ui->m_rExceptNetwork->isChecked() && network;
        break;
    }
    case NetSdkGroups:
        m_netSdk[Display] = ui->m_cDisplay->isChecked();
        m_netSdk[Record] = ui->m_cRecord->isChecked();
        m_netSdk[Advanced] = ui->m_cAdvanced->isChecked();
        m_netSdk[Intelligent] = ui->m_cIntelligent->isChecked();
        m_netSdk[Network] = ui->m_cNetwork->isChecked();
        m_netSdk[Device] = ui->m_cDevice->isChecked();
        m_netSdk[System] = ui->m_cSystem->isChecked();
        m_netSdk[Pairing] = ui->m_cPairing->isChecked();
        m_netSdk[Alarm] = ui->m_cAlarm->isChecked();
        // Read straight from the radios, which applyNetworkRule clears whenever the network box is
        // set by a click or a select-all box.
        m_netSdk[ExceptNetwork] = ui->m_rExceptNetwork->isChecked();
        m_netSdk[AllNetwork] = ui->m_rAll->isChecked();
        break;
    case FactoryResetType:
        m_resetType = ui->m_pComCloudType->currentIndex();
        break;
    default:
        break;
    }
    accept();
}

void DefaultSelection::OnClickCancel()
{
    m_confirmed = false;
    // Closes with accept just like a confirm does, so only m_confirmed being false marks a cancel.
    accept();
}
