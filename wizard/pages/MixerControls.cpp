/*
 * Widgets bound to one control of an audio mixer. CMixerBase::Init opens mixer 0, finds a
 * destination line (and optionally one of its source lines) and a control by type, and sizes
 * m_Values for the control's channels and items; GetValues and SetValues move that buffer to and
 * from the device. Change messages for this mixer and control go through WindowProc, which
 * refreshes the buffer and calls OnControlChanged. CMixerFader maps left, right, main level or
 * balance onto a slider; CMixerNumber writes one number to every value; CMixerSwitch toggles one
 * item. Each widget's Init must succeed before its events write anything.
 */
#include "MixerControls.h"

#include <QSignalBlocker>
#include <algorithm>
#include <cmath>

using namespace platform;

// ------------------------------------------------------------------ base

CMixerBase::~CMixerBase() {
    Close();
}

void CMixerBase::Close() {
    mixerClose(m_hMixer);
    m_hMixer = nullptr;
    // An empty buffer makes the widgets' handlers return without writing.
    m_Values.clear();
}

bool CMixerBase::Init(std::uint32_t destinationType, std::uint32_t sourceType,
                      std::uint32_t controlType, HWND callbackWindow) {
    // Any failure after opening closes the mixer again, so a failed Init leaves no open handle
    // from this call.
    auto fail = [this] {
        Close();
        return false;
    };
    if (mixerGetNumDevs() == 0) return false;
    Close();
    // callbackWindow is the widget that later receives the mixer's change messages.
    if (mixerOpen(&m_hMixer, 0, callbackWindow) != 0) return fail();
    const std::vector<MixerLine> destinations = MixerDeviceOf(m_hMixer)->Destinations();
    const auto destination =
        std::find_if(destinations.begin(), destinations.end(),
                     [&](const MixerLine& l) { return l.componentType == destinationType; });
    // The first destination line whose component type matches is used.
    if (destination == destinations.end()) return fail();
    m_strDestinationName = destination->name;
    const MixerLine* line = &*destination;
    m_strSourceName.clear();
    // With a source type given, the control is looked up on that source line of the destination
    // instead of on the destination itself.
    if (sourceType != kMixerNoSourceLine) {
        const auto source =
            std::find_if(destination->sources.begin(), destination->sources.end(),
                         [&](const MixerLine& l) { return l.componentType == sourceType; });
        if (source == destination->sources.end()) return fail();
        line = &*source;
        m_strSourceName = source->name;
    }
    m_nChannels = line->channels;
    m_strLineShortName = line->shortName;
    if (line->controls.empty()) return fail();
    const auto control = std::find_if(line->controls.begin(), line->controls.end(),
                                      [&](const MixerControl& c) { return c.type == controlType; });
    if (control == line->controls.end()) return fail();
    m_Control = *control;
    // A uniform control has one value for all channels; otherwise one per channel.
    m_nDetailChannels = (m_Control.flags & MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : m_nChannels;
    // A multiple-item control has m_Control.items values per channel; otherwise no items.
    m_nDetailItems = (m_Control.flags & MIXERCONTROL_CONTROLF_MULTIPLE) ? int(m_Control.items) : 0;
    const std::uint32_t units = MixerControlUnits(m_Control.type);
    // Only control units from boolean to percent are accepted.
    if (units < MIXERCONTROL_CT_UNITS_BOOLEAN || units > MIXERCONTROL_CT_UNITS_PERCENT)
        return fail();
    // Size is channels times items, each counted as at least 1: a stereo level control gets 2
    // values, a uniform list of 4 items gets 4.
    m_Values.assign(std::size_t(std::max(1, m_nDetailChannels) * std::max(1, m_nDetailItems)), 0);
    return true;
}

bool CMixerBase::GetValues() {
    std::vector<std::int32_t> read;
    if (!m_hMixer || !mixerGetControlDetails(m_hMixer, m_Control.id, read)) return false;
    for (std::size_t i = 0; i < m_Values.size(); ++i)
        m_Values[i] = i < read.size() ? read[i] : (read.empty() ? 0 : read.back());
    return true;
}

bool CMixerBase::SetValues() {
    return m_hMixer && mixerSetControlDetails(m_hMixer, m_Control.id, m_Values);
}

LRESULT CMixerBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Only a change to this mixer's handle and this control's id counts; the values are read
    // before OnControlChanged, which then sees the new state.
    if (message == MM_MIXM_CONTROL_CHANGE && m_hMixer &&
        wParam == reinterpret_cast<WPARAM>(m_hMixer) && std::uint32_t(lParam) == m_Control.id &&
        GetValues())
        OnControlChanged();
    return 0;
}

// ------------------------------------------------------------------ fader

CMixerFader::CMixerFader(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent) {
    // actionTriggered is emitted before the slider moves, so the handling is queued to run after
    // the new value is set.
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        // Applied after the action has moved the slider.
        QMetaObject::invokeMethod(
            this,
            [this, action] {
                // Single steps map to 2, page steps to 3, any other action to 5; a release, below,
                // sends 8. HScroll writes for each of these.
                const int code = action == SliderSingleStepAdd || action == SliderSingleStepSub ? 2
                                 : action == SliderPageStepAdd || action == SliderPageStepSub   ? 3
                                                                                                : 5;
                this->orientation() == Qt::Horizontal ? HScroll(code) : VScroll(code);
            },
            Qt::QueuedConnection);
    });
    connect(this, &QAbstractSlider::sliderReleased, this,
            [this] { this->orientation() == Qt::Horizontal ? HScroll(8) : VScroll(8); });
}

bool CMixerFader::Init(std::uint32_t destinationType, std::uint32_t sourceType,
                       std::uint32_t controlType, int subType) {
    setEnabled(false);
    // Only fader-class controls and sub types LEFT..BALANCE are accepted.
    if (MixerControlClass(controlType) != MIXERCONTROL_CT_CLASS_FADER || subType < LEFT ||
        subType > BALANCE)
        return false;
    if (!CMixerBase::Init(destinationType, sourceType, controlType, this)) return false;
    m_nSubType = subType;
    m_nRange = m_Control.maximum - m_Control.minimum;
    // One slider position per control step (at least 1); a range of 65535 with 32 steps gives a
    // step of 2047.
    m_nSliderMax = int(std::max<std::uint32_t>(1, m_Control.steps));
    m_nStep = std::max<std::int32_t>(1, m_nRange / m_nSliderMax);
    {
        // Blocked so setting the range emits no signals.
        const QSignalBlocker block(this);
        setRange(0, m_nSliderMax);
    }
    // A one-channel control supports only MAIN; left, right and balance need two.
    if (m_nChannels < 2 && subType != MAIN) {
        Close();
        return false;
    }
    // On a failed read Init returns false with the slider still disabled.
    if (!GetValues()) return false;
    setEnabled(true);
    SetHVSliderPos();
    return true;
}

void CMixerFader::SetHVSliderPos() {
    if (m_Values.empty()) return;
    const std::int32_t l = m_Values[0];
    // A one-channel control uses its single value for both sides.
    const std::int32_t r = m_nChannels > 1 && m_Values.size() > 1 ? m_Values[1] : l;
    const std::int32_t m = std::max(l, r);
    // Balance runs from -1 (right silent) to 1 (left silent): left 100, right 50 gives -0.5. When
    // both are 0 the previous balance is kept.
    if (m > 0) m_fBalance = float(r - l) / float(m);
    int position = 0;
    switch (m_nSubType) {
    case LEFT:
        position = l / m_nStep;
        break;
    case RIGHT:
        position = r / m_nStep;
        break;
    case MAIN:
        position = m / m_nStep;
        break;
    default:
        // Balance -0.5 on a 32-step slider gives position 8, a quarter of the way.
        position = int((m_fBalance + 1.0f) * float(m_nSliderMax) * 0.5f);
        break;
    }
    // Vertical sliders are inverted, so the control's maximum sits at the top.
    if (orientation() == Qt::Vertical) position = m_nSliderMax - position;
    // Setting the position emits no valueChanged while blocked.
    const QSignalBlocker block(this);
    setValue(position);
}

void CMixerFader::SetFaderValue() {
    if (m_Values.empty()) return;
    int position = value();
    if (orientation() == Qt::Vertical) position = m_nSliderMax - position;
    const std::int32_t v = position * m_nStep;
    std::int32_t& l = m_Values[0];
    std::int32_t dummy = 0;
    // With a single value, writes meant for the right channel go to a local and are dropped.
    std::int32_t& r = m_Values.size() > 1 ? m_Values[1] : dummy;
    switch (m_nSubType) {
    case LEFT:
        l = v;
        break;
    case RIGHT:
        r = v;
        break;
    case MAIN:
        if (m_nChannels < 2) {
            l = v;
        } else if (m_fBalance <= 0.0f) {
            l = v;
            r = std::int32_t((m_fBalance + 1.0f) * float(v));
        } else {
            r = v;
            l = std::int32_t((1.0f - m_fBalance) * float(v));
        }
        break;
    default: {
        const std::int32_t m = std::max(l, r);
        const int s = m_nSliderMax;
        // The lower half of the slider keeps left at the louder level and scales right: position 8
        // of 32 with level 1000 gives right 500; position 24 gives left 500 with right at 1000.
        if (position <= s / 2) {
            l = m;
            r = std::int32_t(2.0 * position * m / s);
        } else {
            r = m;
            l = std::int32_t((1.0 - double(position) / s) * 2.0 * m);
        }
        break;
    }
    }
    // The whole buffer is written, including any values this sub type left unchanged.
    SetValues();
}

void CMixerFader::HScroll(int code) {
    if (code == 2 || code == 3 || code == 5 || code == 8) SetFaderValue();
}

void CMixerFader::VScroll(int code) {
    HScroll(code);
}

// ------------------------------------------------------------------ number

CMixerNumber::CMixerNumber(QWidget* parent) : QSpinBox(parent) {
    connect(this, &QSpinBox::valueChanged, this, [this](int v) { OnDeltapos(v); });
}

bool CMixerNumber::Init(std::uint32_t destinationType, std::uint32_t sourceType,
                        std::uint32_t controlType) {
    if (!CMixerBase::Init(destinationType, sourceType, controlType, this) || !GetValues())
        return false;
    const QSignalBlocker block(this);
    // The spin box range is the control's own minimum and maximum.
    setRange(m_Control.minimum, m_Control.maximum);
    setValue(m_Values.empty() ? 0 : m_Values[0]);
    return true;
}

void CMixerNumber::OnDeltapos(int v) {
    // Out-of-range values are ignored; an accepted value is written to every channel and item.
    if (v < m_Control.minimum || v > m_Control.maximum || m_Values.empty()) return;
    std::fill(m_Values.begin(), m_Values.end(), v);
    SetValues();
}

void CMixerNumber::OnControlChanged() {
    const QSignalBlocker block(this);
    // The low 16 bits are read as a signed number, so 0xFFFF shows as -1.
    setValue(m_Values.empty() ? 0 : std::int16_t(m_Values[0] & 0xFFFF));
}

// ------------------------------------------------------------------ switch

CMixerSwitch::CMixerSwitch(QWidget* parent) : QCheckBox(parent) {
    connect(this, &QAbstractButton::clicked, this, [this] { OnClicked(); });
}

bool CMixerSwitch::Init(std::uint32_t destinationType, std::uint32_t sourceType,
                        std::uint32_t controlType, int itemIndex) {
    setEnabled(false);
    const std::uint32_t cls = MixerControlClass(controlType);
    // Only switch and list class controls are accepted.
    if (cls != MIXERCONTROL_CT_CLASS_SWITCH && cls != MIXERCONTROL_CT_CLASS_LIST) return false;
    if (!CMixerBase::Init(destinationType, sourceType, controlType, this)) return false;
    // The item index is used for list controls; a switch always uses value 0.
    m_nItem = cls == MIXERCONTROL_CT_CLASS_LIST ? itemIndex : 0;
    if ((m_Control.flags & MIXERCONTROL_CONTROLF_MULTIPLE) &&
        (m_nItem < 0 || std::uint32_t(m_nItem) >= m_Control.items)) {
        Close();
        return false;
    }
    // The item must also exist in the buffer that was read.
    if (!GetValues() || std::size_t(m_nItem) >= m_Values.size()) return false;
    setEnabled(true);
    OnControlChanged();
    return true;
}

void CMixerSwitch::OnClicked() {
    if (std::size_t(m_nItem) >= m_Values.size()) return;
    // Flips between 0 and 1, shows the new state, then writes the whole buffer to the device.
    m_Values[std::size_t(m_nItem)] = m_Values[std::size_t(m_nItem)] ? 0 : 1;
    OnControlChanged();
    SetValues();
}

void CMixerSwitch::OnControlChanged() {
    if (std::size_t(m_nItem) >= m_Values.size()) return;
    const QSignalBlocker block(this);
    // Any nonzero value shows as checked.
    setChecked(m_Values[std::size_t(m_nItem)] != 0);
}
