#include "geo/geo_units.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>

#include <geovalues.h>
#include <proj.h>

namespace geo {

namespace {

const double kRadianDegrees = proj_todeg(1.0);

struct Factor {
  int code;
  double value;
};

// The EPSG dataset's lengths (PROJ 9.1, EPSG 10.076), plus the GeoTIFF
// nautical mile that EPSG has since retired.
const Factor kLinearUnits[] = {
    {Linear_Meter, 1.0},
    {Linear_Foot, 0.3048},
    {Linear_Foot_US_Survey, 1200.0 / 3937.0},
    {Linear_Foot_Clarke, 0.3047972654},
    {Linear_Fathom, 1.8288},
    {Linear_Mile_International_Nautical, 1852.0},
    {1025, 0.001},              // millimetre
    {1033, 0.01},               // centimetre
    {9030, 1852.0},             // nautical mile
    {9031, 1.0000135965},       // German legal metre
    {9033, 20.1168402336805},   // US survey chain
    {9034, 0.201168402336805},  // US survey link
    {9035, 1609.34721869444},   // US survey mile
    {9036, 1000.0},             // kilometre
    {9037, 0.9143917962},       // Clarke's yard
    {9038, 20.1166195164},      // Clarke's chain
    {9039, 0.201166195164},     // Clarke's link
    {9040, 0.914398414616029},  // British yard (Sears 1922)
    {9041, 0.304799471538676},  // British foot (Sears 1922)
    {9042, 20.1167651215526},   // British chain (Sears 1922)
    {9043, 0.201167651215526},  // British link (Sears 1922)
    {9050, 0.9143992},          // British yard (Benoit 1895 A)
    {9051, 0.304799733333333},  // British foot (Benoit 1895 A)
    {9052, 20.1167824},         // British chain (Benoit 1895 A)
    {9053, 0.201167824},        // British link (Benoit 1895 A)
    {9060, 0.914399204289812},  // British yard (Benoit 1895 B)
    {9061, 0.304799734763271},  // British foot (Benoit 1895 B)
    {9062, 20.1167824943759},   // British chain (Benoit 1895 B)
    {9063, 0.201167824943759},  // British link (Benoit 1895 B)
    {9070, 0.304800833333333},  // British foot (1865)
    {9080, 0.304799510248147},  // Indian foot
    {9081, 0.30479841},         // Indian foot (1937)
    {9082, 0.3047996},          // Indian foot (1962)
    {9083, 0.3047995},          // Indian foot (1975)
    {9084, 0.914398530744441},  // Indian yard
    {9085, 0.91439523},         // Indian yard (1937)
    {9086, 0.9143988},          // Indian yard (1962)
    {9087, 0.9143985},          // Indian yard (1975)
    {9093, 1609.344},           // statute mile
    {9094, 0.304799710181509},  // Gold Coast foot
    {9095, 0.3048007491},       // British foot (1936)
    {9096, 0.9144},             // yard
    {9097, 20.1168},            // chain
    {9098, 0.201168},           // link
    {9099, 0.914398},           // British yard (Sears 1922 truncated)
    {9300, 0.304799333333333},  // British foot (Sears 1922 truncated)
    {9301, 20.116756},          // British chain (Sears 1922 truncated)
    {9302, 0.20116756},         // British link (Sears 1922 truncated)
};

const Factor kAngularUnits[] = {
    {Angular_Radian, kRadianDegrees},
    {Angular_Degree, 1.0},
    {Angular_Arc_Minute, 1.0 / 60.0},
    {Angular_Arc_Second, 1.0 / 3600.0},
    {Angular_Grad, 0.9},
    {Angular_Gon, 0.9},
    // Ways of writing degrees: the stored numbers are degrees.
    {Angular_DMS, 1.0},
    {Angular_DMS_Hemisphere, 1.0},
    {9109, kRadianDegrees * 1e-6},  // microradian
    {9112, 0.009},                  // centesimal minute
    {9113, 0.00009},                // centesimal second
    {9114, 360.0 / 6400.0},         // mil_6400
    {9115, 1.0},                    // degree minute
    {9116, 1.0},                    // degree hemisphere
    {9117, 1.0},                    // hemisphere degree
    {9118, 1.0},                    // degree minute hemisphere
    {9119, 1.0},                    // hemisphere degree minute
    {9120, 1.0},                    // hemisphere degree minute second
    {9122, 1.0},                    // degree (supplier to define representation)
};

constexpr double Sexagesimal(double degrees, double minutes, double seconds) {
  return degrees + minutes / 60.0 + seconds / 3600.0;
}

const Factor kPrimeMeridians[] = {
    {PM_Greenwich, 0.0},
    {PM_Lisbon, -Sexagesimal(9, 7, 54.862)},
    {PM_Paris, 2.5969213 * 0.9},  // defined in grads
    {PM_Bogota, -Sexagesimal(74, 4, 51.3)},
    {PM_Madrid, -Sexagesimal(3, 41, 14.55)},
    {PM_Rome, Sexagesimal(12, 27, 8.4)},
    {PM_Bern, Sexagesimal(7, 26, 22.5)},
    {PM_Jakarta, Sexagesimal(106, 48, 27.79)},
    {PM_Ferro, -Sexagesimal(17, 40, 0)},
    {PM_Brussels, Sexagesimal(4, 22, 4.71)},
    {PM_Stockholm, Sexagesimal(18, 3, 29.8)},
    {8912, Sexagesimal(23, 42, 58.815)},  // Athens
    {8913, Sexagesimal(10, 43, 22.5)},    // Oslo
    {8914, Sexagesimal(2, 20, 13.95)},    // Paris RGS
};

struct GeographicUnits {
  int gcs;
  int primeMeridian;
  int angularUnit;
};

// From the EPSG dataset: every geographic 2D system not on Greenwich, or not
// in degrees (the "(Paris)" systems count in grads).
const GeographicUnits kGeographicSystems[] = {
    {GCS_Bern_1898_Bern, PM_Bern, Angular_Degree},
    {GCS_Bogota_Bogota, PM_Bogota, Angular_Degree},
    {GCS_Lisbon_Lisbon, PM_Lisbon, Angular_Degree},
    {GCS_Makassar_Jakarta, PM_Jakarta, Angular_Degree},
    {GCS_MGI_Ferro, PM_Ferro, Angular_Degree},
    {GCS_Monte_Mario_Rome, PM_Rome, Angular_Degree},
    {GCS_NTF_Paris, PM_Paris, Angular_Grad},
    {GCS_Padang_Jakarta, PM_Jakarta, Angular_Degree},
    {GCS_Belge_1950_Brussels, PM_Brussels, Angular_Degree},
    {GCS_Tananarive_Paris, PM_Paris, Angular_Grad},
    {GCS_Voirol_1875_Paris, PM_Paris, Angular_Grad},
    {GCS_Voirol_Unifie_Paris, PM_Paris, Angular_Grad},
    {GCS_Batavia_Jakarta, PM_Jakarta, Angular_Degree},
    {4814, PM_Stockholm, Angular_Degree},  // RT38 (Stockholm)
    {GCS_Greek_Athens, 8912, Angular_Degree},
    {4816, PM_Paris, Angular_Grad},      // Carthage (Paris)
    {4817, 8913, Angular_Degree},        // NGO 1948 (Oslo)
    {4818, PM_Ferro, Angular_Degree},    // S-JTSK (Ferro)
    {4819, PM_Paris, Angular_Grad},      // Nord Sahara 1959 (Paris)
    {4820, PM_Jakarta, Angular_Degree},  // Segara (Jakarta)
    {4821, PM_Paris, Angular_Grad},      // Voirol 1879 (Paris)
    {GCS_ATF_Paris, 8914, Angular_Grad},
    {GCS_NDG_Paris, PM_Paris, Angular_Grad},
    {4903, PM_Madrid, Angular_Degree},  // Madrid 1870 (Madrid)
    {4904, PM_Lisbon, Angular_Degree},  // Lisbon 1890 (Lisbon)
    {5229, PM_Ferro, Angular_Degree},   // S-JTSK/05 (Ferro)
    {8042, PM_Ferro, Angular_Degree},   // Gusterberg (Ferro)
    {8043, PM_Ferro, Angular_Degree},   // St. Stephen (Ferro)
};

template <std::size_t N>
bool Find(const Factor (&table)[N], int code, double& value) {
  for (const Factor& f : table) {
    if (f.code == code) {
      value = f.value;
      return true;
    }
  }
  return false;
}

// v, or `exact` when v is `exact` written with 15 significant digits.
double Snap(double v, double exact) { return std::fabs(v - exact) <= 1e-13 * std::fabs(exact) ? exact : v; }

}  // namespace

bool LinearUnitMetres(int code, double& metres) { return Find(kLinearUnits, code, metres); }

bool AngularUnitDegrees(int code, double& degrees) { return Find(kAngularUnits, code, degrees); }

bool PrimeMeridianDegrees(int code, double& degrees) { return Find(kPrimeMeridians, code, degrees); }

bool GeographicSystemUnits(int gcsCode, int& primeMeridianCode, int& angularUnitCode) {
  for (const GeographicUnits& g : kGeographicSystems) {
    if (g.gcs == gcsCode) {
      primeMeridianCode = g.primeMeridian;
      angularUnitCode = g.angularUnit;
      return true;
    }
  }
  return false;
}

double DegreesFromRadianFactor(double radiansPerUnit) {
  double degrees = radiansPerUnit * kRadianDegrees;
  for (double exact : {1.0, 0.9, 1.0 / 60.0, 1.0 / 3600.0}) degrees = Snap(degrees, exact);
  return degrees;
}

double MetresFromFactor(double metresPerUnit) {
  for (double exact : {1200.0 / 3937.0, 0.3048}) metresPerUnit = Snap(metresPerUnit, exact);
  return metresPerUnit;
}

}  // namespace geo
