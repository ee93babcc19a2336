#pragma once
// The computer keyboard as a MIDI keyboard, by Windows virtual-key codes:
// two octaves and a bit of note keys, pitch bend, modulation, pressure,
// transpose in semitones and octaves, and program and editor keys.
#include <cstdint>

namespace pellam {

// Virtual-key codes used here.
enum VirtualKey : int {
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_F1 = 0x70,
    VK_F2 = 0x71,
    VK_F5 = 0x74,
    VK_F6 = 0x75,
    VK_F7 = 0x76,
    VK_F8 = 0x77,
    VK_F11 = 0x7A,
    VK_F12 = 0x7B,
    VK_OEM_1 = 0xBA,      // ;
    VK_OEM_PLUS = 0xBB,   // =
    VK_OEM_COMMA = 0xBC,  // ,
    VK_OEM_MINUS = 0xBD,  // -
    VK_OEM_PERIOD = 0xBE, // .
    VK_OEM_3 = 0xC0,      // `
    VK_OEM_4 = 0xDB,      // [
};

// Where the keyboard's messages and commands go.
class KeyboardTarget {
public:
    virtual ~KeyboardTarget() = default;
    virtual void SendMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) = 0;
    virtual void EditorClose() = 0;
    virtual void EditorOpen() = 0;
    virtual int CurrentProgram() = 0;
    virtual void SetProgram(int program) = 0;
};

class Keyboard {
public:
    explicit Keyboard(KeyboardTarget& target) : m_target(target) {}

    // A key-down message; `repeat` when the key was already down.
    void KeyDown(int vk, bool repeat);
    void KeyUp(int vk);
    int Transpose() const { return m_nTranspose; }

    // The table value of a note key, or −1.
    static int NoteOf(int vk);

private:
    std::uint8_t Note(int vk) const;

    KeyboardTarget& m_target;
    int m_nTranspose = 0; // −36..36
};

} // namespace pellam
