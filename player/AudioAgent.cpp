/*
 * Implements the playable agent. Init sets the sound, channel mode, time range and speaker gains.
 * SetFilter and AttachFilter manage a current and a previous filter, so a failed ApplyProperty can
 * return to the earlier one. Serialize stores the int fields in EachInt's order, then the format
 * kind with the format, then the filter type with the filter. Loading reads in the same order, so
 * changing EachInt changes the stored layout. The format is a private copy owned through
 * unique_ptr, while filters are shared_ptr so that one made elsewhere can be attached.
 */
#include "AudioAgent.h"

#include <algorithm>
#include <cmath>

#include "platform/winpath.h"

namespace {

// Registration object whose cls pointer GetRuntimeClass returns.
const platform::ClassRegistration<CAudioAgent> g_agentClass("CAudioAgent", 0);

// Speaker gains in percent by channel mode (left, right, both).
constexpr int kGain2[3][2] = {{100, 0}, {0, 100}, {100, 100}};
// Each row is indexed by channel mode. In the six-speaker row, a one-sided mode gives the shared
// speakers half gain (50).
constexpr int kGain4[3][4] = {{100, 0, 100, 0}, {0, 100, 0, 100}, {100, 100, 100, 100}};
constexpr int kGain6[3][6] = {
    {100, 50, 0, 50, 50, 0}, {0, 50, 100, 50, 0, 100}, {100, 100, 100, 100, 100, 100}};

// Visits every stored int field in a fixed order for both storing and loading. m_nFilterType is
// stored separately; m_bPlaying and m_hOwnerWnd are not stored.
template <class F> void EachInt(CAudioAgent& a, F f) {
    for (int& v : a.m_nReserved)
        f(v);
    f(a.m_bSelected);
    f(a.m_nChannelMode);
    f(a.m_nStartTime);
    f(a.m_nEndTime);
    f(a.m_nExtra);
    for (int& v : a.m_nZeroed)
        f(v);
    for (int& v : a.m_nGain2)
        f(v);
    for (int& v : a.m_nGain4)
        f(v);
    for (int& v : a.m_nGain6)
        f(v);
}

} // namespace

CAudioAgent::CAudioAgent() = default;
CAudioAgent::~CAudioAgent() = default;

const platform::RuntimeClass* CAudioAgent::GetRuntimeClass() const {
    return g_agentClass.cls;
}

void CAudioAgent::Init(const CAudioFormat* format, int channelMode, int selection) {
    // Only kind 1 is copied, and only once. A later Init keeps the first copy, and a format of
    // another kind is used just for its play time.
    if (!m_pFormat && format && format->m_nFormatKind == 1) {
        m_pFormat = std::make_unique<CWavePcmFormat>();
        m_pFormat->Copy(format);
    }
    m_nChannelMode = channelMode;
    const CAudioFormat* sound = m_pFormat ? m_pFormat.get() : format;
    const double ms = sound ? sound->GetPlayTime() * 1000.0 : 0.0;
    // The end time is the start plus the play time in milliseconds, truncated and clamped so that
    // the sum cannot pass INT_MAX. For example, start 1000 and 2.5 s give 3500.
    m_nEndTime = m_nStartTime + int(std::clamp(std::trunc(ms), 0.0, 2147483647.0 - m_nStartTime));
    m_bSelected = selection;
    std::fill(std::begin(m_nZeroed), std::end(m_nZeroed), 0);
    // Out-of-range modes fall back to the nearest row: -1 selects left, 5 selects both.
    const int row = std::clamp(channelMode, 0, 2);
    std::copy(std::begin(kGain2[row]), std::end(kGain2[row]), m_nGain2);
    std::copy(std::begin(kGain4[row]), std::end(kGain4[row]), m_nGain4);
    std::copy(std::begin(kGain6[row]), std::end(kGain6[row]), m_nGain6);
}

void CAudioAgent::AttachFilter(std::shared_ptr<CAudioFilter> filter) {
    // The replaced filter is kept as the previous one until SetFilter applies the new one or falls
    // back.
    m_pPrevFilter = std::move(m_pFilter);
    m_pFilter = std::move(filter);
}

int CAudioAgent::SetFilter(int type, int apply, int argument) {
    // Refused types return before the filter or m_nFilterType is touched.
    if (type == 11 || type == 15 || type == 20 || type == 23) return 0;
    // Type 10 always gets a fresh volume filter; every other type works on whatever filter is
    // attached.
    if (type == 10) AttachFilter(std::make_shared<CAudioFilterVolume>());
    if (m_pFilter) {
        m_pFilter->m_strPath = platform::ProgramDirectory();
        m_pFilter->m_nChannel = m_nChannelMode;
        if (m_pFormat) {
            // The player hands the filter 16-bit stereo whatever the file
            // holds (LoadStreamData widens 8-bit sound), so the filter is
            // told the resolution of those buffers, not the file's.
            m_pFilter->m_nResolution = 2;
            m_pFilter->m_nSampleCount = m_pFormat->GetSampleCount();
            m_pFilter->m_nSamplingRate = m_pFormat->GetSamplingRate();
            m_pFilter->m_dPlayTime = m_pFormat->GetPlayTime();
        }
    }
    int result = 0;
    if (apply) {
        // On success the previous filter is dropped. On failure it is restored, which may leave no
        // filter. When apply is 0, both are kept.
        result = m_pFilter ? m_pFilter->ApplyProperty(argument) : 0;
        if (result)
            m_pPrevFilter.reset();
        else
            m_pFilter = std::move(m_pPrevFilter);
    }
    // The type is recorded even without a filter; Serialize then stores -1 instead.
    m_nFilterType = type;
    return result;
}

void CAudioAgent::Serialize(platform::Archive& ar) {
    if (ar.IsStoring()) {
        EachInt(*this, [&](int& v) { ar << std::int32_t(v); });
        ar << std::int32_t(m_pFormat ? m_pFormat->m_nFormatKind : 0);
        if (m_pFormat) m_pFormat->Serialize(ar);
        // -1 marks that no filter follows in the archive.
        const int type = m_pFilter ? m_nFilterType : -1;
        ar << std::int32_t(type);
        if (type != -1) m_pFilter->Serialize(ar);
        return;
    }
    EachInt(*this, [&](int& v) { ar >> v; });
    std::int32_t kind = 0;
    ar >> kind;
    if (kind == 1) {
        m_pFormat = std::make_unique<CWavePcmFormat>();
        m_pFormat->Serialize(ar);
    } else if (kind != 0) {
        // A format this build cannot make: its stored form cannot be skipped.
        ar.Fail();
        return;
    }
    std::int32_t type = -1;
    ar >> type;
    // A failed read or a stored -1 ends loading with no filter.
    if (ar.Failed() || type == -1) return;
    // A type 0 filter with none attached is created by class name. If creation fails or the object
    // is not a CAudioFilter, made frees it.
    if (type == 0 && !m_pFilter) {
        // The sound-image filter is made by class name, so the player does
        // not depend on its header.
        std::unique_ptr<platform::Object> made = platform::CreateObject("CAudioFilterImage");
        if (auto* filter = dynamic_cast<CAudioFilter*>(made.get())) {
            // Ownership moves from made to the shared_ptr only after the cast succeeded.
            made.release();
            AttachFilter(std::shared_ptr<CAudioFilter>(filter));
        }
    }
    // With apply 0 this only fills in the sound description and records the type, making the
    // volume filter for type 10.
    SetFilter(type, 0, 0);
    // A refused type, or a type with no filter to read into, leaves the rest of the stored data
    // unreadable.
    if (!m_pFilter) {
        ar.Fail();
        return;
    }
    m_pFilter->Serialize(ar);
}
