#pragma once
// Controls bound to one control of the system mixer: the base finds the line
// and control and holds its values; the fader (a slider, in four sub-types),
// the number (a spin box) and the switch (a check box) show and change them,
// and follow changes made elsewhere through the mixer's change notices.
#include <QCheckBox>
#include <QSlider>
#include <QSpinBox>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/message.h"
#include "platform/mixer.h"

class CMixerBase : public platform::Window {
public:
    CMixerBase() = default;
    ~CMixerBase() override;

    // Finds the control of type controlType on the source line of type
    // sourceType (kMixerNoSourceLine: the destination line itself) under the
    // destination of type destinationType, on mixer device 0, with change
    // notices going to callbackWindow. False, with the mixer closed, on any
    // failure.
    bool Init(std::uint32_t destinationType, std::uint32_t sourceType, std::uint32_t controlType,
              platform::HWND callbackWindow);
    bool GetValues();
    bool SetValues();
    void Close();

    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;

    platform::HMIXER m_hMixer = nullptr;
    std::string m_strDestinationName;
    std::string m_strSourceName;
    std::string m_strLineShortName;
    int m_nChannels = 0;
    platform::MixerControl m_Control;
    int m_nDetailChannels = 0;
    int m_nDetailItems = 0;
    std::vector<std::int32_t> m_Values; // channel values (per item for multiple-item controls)

protected:
    // A change notice for this control arrived and the values were re-read.
    virtual void OnControlChanged() {}
};

class CMixerFader : public QSlider, public CMixerBase {
public:
    enum SubType { LEFT = 0, RIGHT = 1, MAIN = 2, BALANCE = 3 };

    explicit CMixerFader(Qt::Orientation orientation, QWidget* parent = nullptr);
    bool Init(std::uint32_t destinationType, std::uint32_t sourceType, std::uint32_t controlType,
              int subType);
    // Values to slider position, and slider position to values (written).
    void SetHVSliderPos();
    void SetFaderValue();
    // Scroll notifications: line, page, thumb track and end scroll move the values.
    void HScroll(int code);
    void VScroll(int code);

    int m_nSubType = MAIN;
    std::int32_t m_nRange = 0;
    int m_nSliderMax = 0;
    std::int32_t m_nStep = 1;
    float m_fBalance = 0.0f; // −1 (left) .. 1 (right)

protected:
    void OnControlChanged() override { SetHVSliderPos(); }
};

class CMixerNumber : public QSpinBox, public CMixerBase {
public:
    explicit CMixerNumber(QWidget* parent = nullptr);
    bool Init(std::uint32_t destinationType, std::uint32_t sourceType, std::uint32_t controlType);
    // A spin change to `value`: taken when inside the control's range.
    void OnDeltapos(int value);

protected:
    void OnControlChanged() override;
};

class CMixerSwitch : public QCheckBox, public CMixerBase {
public:
    explicit CMixerSwitch(QWidget* parent = nullptr);
    bool Init(std::uint32_t destinationType, std::uint32_t sourceType, std::uint32_t controlType,
              int itemIndex);
    void OnClicked();

    int m_nItem = 0;

protected:
    void OnControlChanged() override;
};
