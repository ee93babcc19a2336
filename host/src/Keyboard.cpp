/*
 * Turns Windows key codes into MIDI messages and commands for a KeyboardTarget. NoteOf maps note
 * keys to a fixed table, and Note adds the transpose held in m_nTranspose. KeyDown sends note-ons
 * and controller presses, and KeyUp sends their releases and changes the transpose. A note-off is
 * computed from the current transpose, so every transpose change ends with all notes off.
 */
#include "Keyboard.h"

#include <algorithm>

namespace pellam {

namespace {

// The note messages' velocity: the largest a MIDI data byte holds. (A byte
// above 127 is no MIDI: instruments that read it as signed take it for a
// note-off.)
constexpr std::uint8_t kVelocity = 127;

} // namespace

// The table covers 37 notes, 60 to 96, with no gaps; any other code gives -1, which both callers
// test before calling Note.
int Keyboard::NoteOf(int vk) {
    switch (vk) {
    case 'Z':
        return 60;
    case 'S':
        return 61;
    case 'X':
        return 62;
    case 'D':
        return 63;
    case 'C':
        return 64;
    case 'V':
        return 65;
    case 'G':
        return 66;
    case 'B':
        return 67;
    case 'H':
        return 68;
    case 'N':
        return 69;
    case 'J':
        return 70;
    case 'M':
        return 71;
    case VK_OEM_COMMA:
        return 72;
    case 'L':
        return 73;
    case VK_OEM_PERIOD:
        return 74;
    case VK_OEM_3:
        return 75;
    case VK_OEM_MINUS:
        return 76;
    case 'Q':
        return 77;
    case '2':
        return 78;
    case 'W':
        return 79;
    case '3':
        return 80;
    case 'E':
        return 81;
    case '4':
        return 82;
    case 'R':
        return 83;
    case 'T':
        return 84;
    case '6':
        return 85;
    case 'Y':
        return 86;
    case '7':
        return 87;
    case 'U':
        return 88;
    case 'I':
        return 89;
    case '9':
        return 90;
    case 'O':
        return 91;
    case '0':
        return 92;
    case 'P':
        return 93;
    case VK_OEM_4:
        return 94;
    case VK_OEM_1:
        return 95;
    case VK_OEM_PLUS:
        return 96;
    default:
        return -1;
    }
}

// Clamped to the MIDI range: with the transpose at 36, '=' (96) gives 132, which is sent as 127.
std::uint8_t Keyboard::Note(int vk) const {
    return std::uint8_t(std::clamp(m_nTranspose + NoteOf(vk), 0, 127));
}

// The editor and program keys act on auto-repeat too, so holding F12 keeps stepping; programs stay
// between 0 and 768.
void Keyboard::KeyDown(int vk, bool repeat) {
    switch (vk) {
    case VK_F1:
        m_target.EditorClose();
        break;
    case VK_F2:
        m_target.EditorOpen();
        break;
    case VK_F11:
        m_target.SetProgram(std::max(m_target.CurrentProgram() - 1, 0));
        break;
    case VK_F12:
        m_target.SetProgram(std::min(m_target.CurrentProgram() + 1, 768));
        break;
    default:
        break;
    }
    // Everything below goes out once per press, not once per repeat, so a held key never restarts
    // its note.
    if (repeat) return;
    switch (vk) {
    case VK_ESCAPE:
        m_target.SendMidi(0xB0, 123, 0);
        break;
    case VK_SPACE:
        m_target.SendMidi(0xD0, 127, 0);
        break;
    case VK_LEFT:
        // Pitch bend data is LSB then MSB: 0,0 is full down and 127,127 full up; the release in
        // KeyUp sends 0,64, the centre.
        m_target.SendMidi(0xE0, 0, 0);
        break;
    case VK_RIGHT:
        m_target.SendMidi(0xE0, 127, 127);
        break;
    case VK_UP:
        m_target.SendMidi(0xB0, 1, 127);
        break;
    case VK_DOWN:
        m_target.SendMidi(0xB0, 2, 127);
        break;
    default:
        if (NoteOf(vk) >= 0) m_target.SendMidi(0x90, Note(vk), kVelocity);
        break;
    }
}

void Keyboard::KeyUp(int vk) {
    int step = 0;
    switch (vk) {
    case VK_F5:
        step = -12;
        break;
    case VK_F6:
        step = -1;
        break;
    case VK_F7:
        step = 1;
        break;
    case VK_F8:
        step = 12;
        break;
    case VK_SPACE:
        m_target.SendMidi(0xD0, 0, 0);
        return;
    case VK_LEFT:
    case VK_RIGHT:
        m_target.SendMidi(0xE0, 0, 64);
        return;
    case VK_UP:
        m_target.SendMidi(0xB0, 1, 0);
        return;
    case VK_DOWN:
        m_target.SendMidi(0xB0, 2, 0);
        return;
    default:
        if (NoteOf(vk) >= 0) m_target.SendMidi(0x80, Note(vk), kVelocity);
        return;
    }
    // Transpose keys act on release: four F8 releases from 0 give 12, 24, 36 and 36. All notes off
    // follows, since a held note's note-off would now go to another pitch.
    m_nTranspose = std::clamp(m_nTranspose + step, -36, 36);
    m_target.SendMidi(0xB0, 123, 0);
}

} // namespace pellam
