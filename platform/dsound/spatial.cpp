/*
 * Turns the placement of a 3D buffer and its listener into one linear gain per speaker.
 * SpatialGains brings the source into the listener's frame, multiplies the distance gain by the
 * cone gain to get a level, then lowers the far side by the sideways share of the direction.
 * Nothing here keeps state between calls. The default records start zeroed, so positions and
 * velocities are at zero unless set.
 */
#include "platform/dsound/spatial.h"

#include <algorithm>
#include <cmath>

#include "platform/dsound/mixer.h"

namespace platform::dsound {
namespace {

struct Vec {
  float x, y, z;
};
Vec V(const D3DVECTOR& v) { return {v.x, v.y, v.z}; }
Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(Vec a) { return std::sqrt(Dot(a, a)); }
// Returns false and leaves the vector untouched when it is too short or not finite, so callers can
// pick a fallback. The negated comparison also catches NaN.
bool Normalise(Vec& a) {
  const float n = Length(a);
  if (!(n > 1e-12f) || !std::isfinite(n)) return false;
  a = {a.x / n, a.y / n, a.z / n};
  return true;
}

// The listener's right, up and front axes (left-handed: right = top × front).
void ListenerAxes(const DS3DLISTENER& l, Vec* right, Vec* up, Vec* front) {
  Vec f = V(l.vOrientFront);
  if (!Normalise(f)) f = {0, 0, 1};
  // The top vector need not be exactly perpendicular to the front: up is rebuilt below from front
  // and right.
  Vec r = Cross(V(l.vOrientTop), f);
  if (!Normalise(r)) {
    // Top along the front: any up that is not.
    r = Cross(std::fabs(f.y) < 0.9f ? Vec{0, 1, 0} : Vec{1, 0, 0}, f);
    Normalise(r);
  }
  *right = r;
  *up = Cross(f, r);
  *front = f;
}

float DistanceGain(const DS3DLISTENER& l, const DS3DBUFFER& b, float d) {
  const float minD = b.flMinDistance;
  if (!(d > minD)) return 1;
  // With minimum 1, maximum 10 and rolloff 1, a distance of 4 gives 1 / (1 + 3) = 0.25, and
  // anything past 10 stays at 0.1.
  const float capped = std::min(d, std::max(b.flMaxDistance, minD));
  const float denom = minD + l.flRolloffFactor * (capped - minD);
  return denom > 0 ? std::clamp(minD / denom, 0.0f, 1.0f) : 1;
}

float ConeGain(const DS3DBUFFER& b, Vec toListener) {
  if (b.dwInsideConeAngle >= 360 && b.dwOutsideConeAngle >= 360) return 1;
  Vec axis = V(b.vConeOrientation);
  if (!Normalise(axis) || !Normalise(toListener)) return 1;
  // Cone angles are whole opening angles: compare twice the angle off the axis.
  const float angle = 2.0f * std::acos(std::clamp(Dot(axis, toListener), -1.0f, 1.0f)) * 57.29578f;
  const float inside = static_cast<float>(b.dwInsideConeAngle);
  const float outside = std::max(inside, static_cast<float>(b.dwOutsideConeAngle));
  if (angle <= inside) return 1;
  if (angle >= outside) return GainOfVolume(b.lConeOutsideVolume);
  // Equal angles have returned by now, so the divisor is above zero. Cones of 90 and 180 with an
  // outside volume of -1000 give t = 0.5 and -500 at 135.
  const float t = (angle - inside) / (outside - inside);
  return GainOfVolume(static_cast<LONG>(t * static_cast<float>(b.lConeOutsideVolume)));
}

}  // namespace

void SpatialGains(const DS3DLISTENER& listener, const DS3DBUFFER& buffer, float* left,
                  float* right) {
  *left = *right = 1;
  if (buffer.dwMode == DS3DMODE_DISABLE) return;
  Vec r, u, f;
  ListenerAxes(listener, &r, &u, &f);
  Vec local, toListener;
  if (buffer.dwMode == DS3DMODE_HEADRELATIVE) {
    local = V(buffer.vPosition);
    toListener = {-local.x, -local.y, -local.z};
    // The cone of a head-relative buffer turns with the listener too.
  } else {
    const Vec rel = Sub(V(buffer.vPosition), V(listener.vPosition));
    local = {Dot(rel, r), Dot(rel, u), Dot(rel, f)};
    toListener = {-rel.x, -rel.y, -rel.z};
  }
  const float d = Length(local);
  // An infinite or NaN position is silenced before it can reach the mix.
  if (!std::isfinite(d)) {
    *left = *right = 0;
    return;
  }
  const float level = DistanceGain(listener, buffer, d) * ConeGain(buffer, toListener);
  const float side = d > 1e-6f ? std::clamp(local.x / d, -1.0f, 1.0f) : 0.0f;
  // A sideways share of 0.5 gives 10^-0.5, about 0.316, which is 10 dB down.
  const float far = std::pow(10.0f, -std::fabs(side));
  *left = level * (side > 0 ? far : 1.0f);
  *right = level * (side < 0 ? far : 1.0f);
}

DS3DLISTENER DefaultListener() {
  DS3DLISTENER l{};
  l.dwSize = sizeof(DS3DLISTENER);
  l.vOrientFront = {0, 0, 1};
  l.vOrientTop = {0, 1, 0};
  l.flDistanceFactor = DS3D_DEFAULTDISTANCEFACTOR;
  l.flRolloffFactor = DS3D_DEFAULTROLLOFFFACTOR;
  l.flDopplerFactor = DS3D_DEFAULTDOPPLERFACTOR;
  return l;
}

DS3DBUFFER DefaultBuffer3D() {
  DS3DBUFFER b{};
  b.dwSize = sizeof(DS3DBUFFER);
  b.dwInsideConeAngle = DS3D_DEFAULTCONEANGLE;
  b.dwOutsideConeAngle = DS3D_DEFAULTCONEANGLE;
  b.vConeOrientation = {0, 0, 1};
  b.lConeOutsideVolume = DS3D_DEFAULTCONEOUTSIDEVOLUME;
  b.flMinDistance = DS3D_DEFAULTMINDISTANCE;
  b.flMaxDistance = DS3D_DEFAULTMAXDISTANCE;
  b.dwMode = DS3DMODE_NORMAL;
  return b;
}

}  // namespace platform::dsound
