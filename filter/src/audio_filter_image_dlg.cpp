#include "brennor/audio_filter_image_dlg.h"

CAudioFilterImageDlg::CAudioFilterImageDlg(CAudioFilterImage* pFilter, platform::HWND pParent)
    : m_pFilter(pFilter), m_pParent(pParent) {}

CAudioFilterImageDlg::~CAudioFilterImageDlg() = default;

void CAudioFilterImageDlg::ClearImagePoint() {
    m_arrayPoint.clear();
    m_arrayTrail.clear();
}

void CAudioFilterImageDlg::PreviewFilter() {
    m_bPreview = !m_bPreview;
    if (m_bPreview) {
        m_pFilter->m_nMethod = m_nMethod;
        m_pFilter->m_nOutChannel = m_nOutChannel;
        m_strPreviewCaption = "&Stop";
    } else {
        m_strPreviewCaption = "&Preview";
    }
    platform::SendMessage(brennor::GetMainWindow(), WM_AGENT_PLAY,
                          reinterpret_cast<platform::WPARAM>(this), 0);
}

void CAudioFilterImageDlg::Stop() {
    m_bPreview = !m_bPreview;
    if (m_bPreview) {
        m_pFilter->m_nMethod = m_nMethod;
        m_pFilter->m_nOutChannel = m_nOutChannel;
        m_strPreviewCaption = "&Stop";
    } else {
        m_strPreviewCaption = "&Preview";
    }
    PreviewFilterStop();
}

void CAudioFilterImageDlg::PreviewFilterStop() {
    platform::SendMessage(brennor::GetMainWindow(), WM_AGENT_STOP,
                          reinterpret_cast<platform::WPARAM>(this), 0);
}

platform::LRESULT CAudioFilterImageDlg::OnFilterPreviewEnd() {
    // The preview has ended, whatever the flag said before.
    m_bPreview = false;
    m_strPreviewCaption = "&Preview";
    return 1;
}

platform::LRESULT CAudioFilterImageDlg::WindowProc(platform::UINT message, platform::WPARAM,
                                                   platform::LPARAM) {
    return message == WM_AGENT_STOP ? OnFilterPreviewEnd() : 0;
}
