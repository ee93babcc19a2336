/*
 * Builds SOFA head-related impulse response sets for tests. LoadSofaSet reads a file through
 * libmysofa into a flat SofaSet, SwapEars and ScaleEar return altered copies, and WriteSofa stores
 * a set as a netCDF-4 SimpleFreeFieldHRIR file. The impulse responses stay in one vector laid out
 * measurement by ear by tap with two ears, so measurement m, ear e, tap i sits at (2m + e) * taps
 * + i.
 */
#include "sofa_fixtures.h"

#include <mysofa.h>
#include <netcdf.h>

#include <cstring>

SofaSet LoadSofaSet(const std::string& path) {
    int err = 0;
    MYSOFA_HRTF* h = mysofa_load(path.c_str(), &err);
    SofaSet set;
    // A failed load returns a default set with no positions and zero taps.
    if (!h) return set;
    // Converts source positions to spherical form (azimuth, elevation, distance) before they are
    // copied.
    mysofa_tospherical(h);
    set.rate = h->DataSamplingRate.values[0];
    set.taps = int(h->N);
    for (unsigned m = 0; m < h->M; ++m) {
        const float* p = h->SourcePosition.values + 3 * m;
        set.positions.push_back({p[0], p[1], p[2]});
    }
    // DataIR is copied as is, M x R x N floats; only the first sampling rate is kept.
    set.ir.assign(h->DataIR.values, h->DataIR.values + h->DataIR.elements);
    mysofa_free(h);
    return set;
}

SofaSet SwapEars(SofaSet set) {
    const std::size_t n = std::size_t(set.taps);
    // For each measurement, the left ear's n taps trade places with the right ear's n taps that
    // directly follow them.
    for (std::size_t m = 0; m < set.positions.size(); ++m)
        std::swap_ranges(set.ir.begin() + std::ptrdiff_t(2 * m * n),
                         set.ir.begin() + std::ptrdiff_t((2 * m + 1) * n),
                         set.ir.begin() + std::ptrdiff_t((2 * m + 1) * n));
    return set;
}

SofaSet ScaleEar(SofaSet set, int ear, float gain) {
    const std::size_t n = std::size_t(set.taps);
    for (std::size_t m = 0; m < set.positions.size(); ++m)
        for (std::size_t i = 0; i < n; ++i)
            set.ir[(2 * m + std::size_t(ear)) * n + i] *= gain;
    return set;
}

namespace {

// Attaches a text attribute to a variable, or to the file when var is NC_GLOBAL; returns true only
// on success.
bool Text(int id, int var, const char* name, const char* value) {
    return nc_put_att_text(id, var, name, std::strlen(value), value) == NC_NOERR;
}

} // namespace

bool WriteSofa(const std::string& path, const SofaSet& set) {
    int id = 0;
    // NC_CLOBBER overwrites any existing file of that name.
    if (nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &id) != NC_NOERR) return false;
    const std::size_t m = set.positions.size();
    bool ok = true;
    int I, C, R, E, N, M;
    // Each && stops at the first failing call, so after an error nothing more is defined or
    // written.
    ok = ok && nc_def_dim(id, "I", 1, &I) == NC_NOERR && nc_def_dim(id, "C", 3, &C) == NC_NOERR &&
         nc_def_dim(id, "R", 2, &R) == NC_NOERR && nc_def_dim(id, "E", 1, &E) == NC_NOERR &&
         nc_def_dim(id, "N", std::size_t(set.taps), &N) == NC_NOERR &&
         nc_def_dim(id, "M", m, &M) == NC_NOERR;
    // Global attributes that the SimpleFreeFieldHRIR convention expects.
    const char* global[][2] = {{"Conventions", "SOFA"},
                               {"Version", "1.0"},
                               {"SOFAConventions", "SimpleFreeFieldHRIR"},
                               {"SOFAConventionsVersion", "1.0"},
                               {"APIName", "test fixture"},
                               {"APIVersion", "1.0"},
                               {"DataType", "FIR"},
                               {"RoomType", "free field"},
                               {"Title", "test head"},
                               {"DateCreated", "2026-01-01 00:00:00"},
                               {"DateModified", "2026-01-01 00:00:00"},
                               {"AuthorContact", "tests"},
                               {"Organization", "tests"},
                               {"License", "MIT"},
                               {"ListenerShortName", "test"}};
    for (const auto& [name, value] : global)
        ok = ok && Text(id, NC_GLOBAL, name, value);

    struct Var {
        const char* name;
        std::vector<int> dims;
        const char* type;
        const char* units;
        std::vector<double> values;
    };
    // Flattens the positions to M x 3 values to match the (M, C) shape.
    std::vector<double> source;
    for (const auto& p : set.positions)
        source.insert(source.end(), p.begin(), p.end());
    // Every value vector must hold the product of its dimensions; Data.IR, for example, needs M *
    // 2 * taps values. The receivers sit 0.09 m to either side on the y axis, ear 0 at +y.
    std::vector<Var> vars = {
        {"ListenerPosition", {I, C}, "cartesian", "metre", {0, 0, 0}},
        {"ReceiverPosition", {R, C, I}, "cartesian", "metre", {0, 0.09, 0, 0, -0.09, 0}},
        {"SourcePosition", {M, C}, "spherical", "degree, degree, metre", source},
        {"EmitterPosition", {E, C, I}, "cartesian", "metre", {0, 0, 0}},
        {"ListenerUp", {I, C}, "cartesian", "metre", {0, 0, 1}},
        {"ListenerView", {I, C}, "cartesian", "metre", {1, 0, 0}},
        {"Data.SamplingRate", {I}, nullptr, "hertz", {set.rate}},
        {"Data.Delay", {I, R}, nullptr, nullptr, {0, 0}},
        {"Data.IR", {M, R, N}, nullptr, nullptr, std::vector<double>(set.ir.begin(), set.ir.end())},
    };
    std::vector<int> ids;
    for (const Var& v : vars) {
        int var = 0;
        ok = ok &&
             nc_def_var(id, v.name, NC_DOUBLE, int(v.dims.size()), v.dims.data(), &var) == NC_NOERR;
        if (v.type) ok = ok && Text(id, var, "Type", v.type);
        if (v.units) ok = ok && Text(id, var, "Units", v.units);
        ids.push_back(var);
    }
    // nc_enddef leaves define mode; the variables can only be written after it.
    ok = ok && nc_enddef(id) == NC_NOERR;
    for (std::size_t i = 0; ok && i < vars.size(); ++i)
        ok = nc_put_var_double(id, ids[i], vars[i].values.data()) == NC_NOERR;
    // nc_close runs first, so the file is closed even when ok is already false.
    return nc_close(id) == NC_NOERR && ok;
}
