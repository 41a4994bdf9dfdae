// D3DX maths: one table of documented results, then the null-when-singular and in-place rules.
#include <gtest/gtest.h>

#include <d3dx9.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using Floats = std::vector<float>;

Floats F(const D3DXVECTOR2& v) { return {v.x, v.y}; }
Floats F(const D3DXVECTOR3& v) { return {v.x, v.y, v.z}; }
Floats F(const D3DXVECTOR4& v) { return {v.x, v.y, v.z, v.w}; }
Floats F(const D3DXQUATERNION& q) { return {q.x, q.y, q.z, q.w}; }
Floats F(const D3DXPLANE& p) { return {p.a, p.b, p.c, p.d}; }
Floats F(const D3DXCOLOR& c) { return {c.r, c.g, c.b, c.a}; }
Floats F(const D3DXMATRIX& m) { return Floats(&m._11, &m._11 + 16); }

struct Check {
  Floats actual, expected;
};

D3DXMATRIX RotX(float a) { D3DXMATRIX m; return *D3DXMatrixRotationX(&m, a); }
D3DXMATRIX RotY(float a) { D3DXMATRIX m; return *D3DXMatrixRotationY(&m, a); }
D3DXMATRIX RotZ(float a) { D3DXMATRIX m; return *D3DXMatrixRotationZ(&m, a); }
D3DXMATRIX Translate(float x, float y, float z) { D3DXMATRIX m; return *D3DXMatrixTranslation(&m, x, y, z); }
D3DXMATRIX Scale(float x, float y, float z) { D3DXMATRIX m; return *D3DXMatrixScaling(&m, x, y, z); }
D3DXMATRIX Identity() { D3DXMATRIX m; return *D3DXMatrixIdentity(&m); }
D3DXVECTOR3 Point(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
  D3DXVECTOR3 r;
  return *D3DXVec3TransformCoord(&r, &v, &m);
}
D3DXQUATERNION AxisAngle(D3DXVECTOR3 axis, float a) {
  D3DXQUATERNION q;
  return *D3DXQuaternionRotationAxis(&q, &axis, a);
}
D3DXMATRIX FromQuaternion(const D3DXQUATERNION& q) { D3DXMATRIX m; return *D3DXMatrixRotationQuaternion(&m, &q); }

// Scale, turn about a slanted axis, move: a general affine matrix.
D3DXMATRIX Composite() {
  D3DXVECTOR3 axis(1, -2, 0.5f);
  D3DXMATRIX r;
  D3DXMatrixRotationAxis(&r, &axis, 0.9f);
  return Scale(2, 3, 4) * r * Translate(5, -6, 7);
}

struct Case {
  const char* name;
  std::function<Check()> run;
  float tolerance = 1e-5f;
};

const float a = 0.7f;

const Case kCases[] = {
    {"RotationY maps x to (cos, 0, -sin)", [] { return Check{F(Point({1, 0, 0}, RotY(a))), {cosf(a), 0, -sinf(a)}}; }},
    {"RotationZ maps x to (cos, sin, 0)", [] { return Check{F(Point({1, 0, 0}, RotZ(a))), {cosf(a), sinf(a), 0}}; }},
    {"RotationX maps y to (0, cos, sin)", [] { return Check{F(Point({0, 1, 0}, RotX(a))), {0, cosf(a), sinf(a)}}; }},
    {"A x B applies A first",
     [] { return Check{F(Point({1, 0, 0}, Translate(1, 2, 3) * RotZ(D3DX_PI / 2))), {-2, 2, 3}}; }},
    {"inverse x matrix = identity",
     [] {
       D3DXMATRIX m = Composite(), inv;
       D3DXMatrixInverse(&inv, nullptr, &m);
       return Check{F(inv * m), F(Identity())};
     }},
    {"inverse of a projection",
     [] {
       D3DXMATRIX p, inv;
       D3DXMatrixPerspectiveFovLH(&p, 1.0f, 1.5f, 0.5f, 50.0f);
       D3DXMatrixInverse(&inv, nullptr, &p);
       return Check{F(p * inv), F(Identity())};
     }},
    {"determinant: inverse's output and the function agree",
     [] {
       D3DXMATRIX m = Composite(), inv;
       float det = 0;
       D3DXMatrixInverse(&inv, &det, &m);
       return Check{{det, D3DXMatrixDeterminant(&m)}, {24, 24}};
     },
     2e-4f},
    {"yaw-pitch-roll = RotationZ x RotationX x RotationY",
     [] {
       D3DXMATRIX m;
       D3DXMatrixRotationYawPitchRoll(&m, 0.3f, -1.1f, 2.0f);
       return Check{F(m), F(RotZ(2.0f) * RotX(-1.1f) * RotY(0.3f))};
     }},
    {"quaternion and axis forms agree (axis normalised)",
     [] {
       D3DXVECTOR3 axis(3, 6, 6);
       D3DXMATRIX m;
       D3DXMatrixRotationAxis(&m, &axis, 1.3f);
       return Check{F(FromQuaternion(AxisAngle(axis, 1.3f))), F(m)};
     }},
    {"axis form on x = RotationX",
     [] {
       D3DXVECTOR3 axis(5, 0, 0);
       D3DXMATRIX m;
       D3DXMatrixRotationAxis(&m, &axis, a);
       return Check{F(m), F(RotX(a))};
     }},
    {"quaternion on z = RotationZ", [] { return Check{F(FromQuaternion(AxisAngle({0, 0, 1}, a))), F(RotZ(a))}; }},
    {"QuaternionMultiply(q1, q2) rotates by q1 first",
     [] {
       D3DXQUATERNION q1 = AxisAngle({0, 0, 1}, 0.4f), q2 = AxisAngle({1, 1, 0}, -0.8f), q;
       D3DXQuaternionMultiply(&q, &q1, &q2);
       return Check{F(FromQuaternion(q)), F(FromQuaternion(q1) * FromQuaternion(q2))};
     }},
    {"Slerp at 0, 0.5, 1",
     [] {
       D3DXQUATERNION q1 = AxisAngle({0, 0, 1}, 0.2f), q2 = AxisAngle({0, 0, 1}, 1.8f), s0, s5, s1;
       D3DXQuaternionSlerp(&s0, &q1, &q2, 0);
       D3DXQuaternionSlerp(&s5, &q1, &q2, 0.5f);
       D3DXQuaternionSlerp(&s1, &q1, &q2, 1);
       Floats actual = F(s0), half = F(s5), one = F(s1);
       actual.insert(actual.end(), half.begin(), half.end());
       actual.insert(actual.end(), one.begin(), one.end());
       Floats expected = F(q1), mid = F(AxisAngle({0, 0, 1}, 1.0f)), end = F(q2);
       expected.insert(expected.end(), mid.begin(), mid.end());
       expected.insert(expected.end(), end.begin(), end.end());
       return Check{actual, expected};
     }},
    {"Slerp takes the shorter arc",
     [] {
       // -q2 is the same rotation as q2: the result is the same quarter turn.
       D3DXQUATERNION q1(0, 0, 0, 1), q2 = -AxisAngle({0, 0, 1}, D3DX_PI / 2), s;
       D3DXQuaternionSlerp(&s, &q1, &q2, 0.5f);
       return Check{F(s), F(AxisAngle({0, 0, 1}, D3DX_PI / 4))};
     }},
    {"PerspectiveFovLH elements",
     [] {
       D3DXMATRIX m;
       D3DXMatrixPerspectiveFovLH(&m, D3DX_PI / 2, 2.0f, 1.0f, 101.0f);
       return Check{F(m), {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0}};
     }},
    {"OrthoLH elements",
     [] {
       D3DXMATRIX m;
       D3DXMatrixOrthoLH(&m, 4.0f, 2.0f, 1.0f, 11.0f);
       return Check{F(m), {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.1f, 0, 0, 0, -0.1f, 1}};
     }},
    {"TransformCoord divides by w",
     [] {
       D3DXMATRIX m;
       D3DXMatrixPerspectiveFovLH(&m, D3DX_PI / 2, 1.0f, 1.0f, 101.0f);
       return Check{F(Point({11, 0, 11}, m)), {1, 0, 10.1f / 11}};
     }},
    {"Transform keeps w; TransformNormal ignores the fourth row",
     [] {
       D3DXMATRIX m = Scale(2, 2, 2) * Translate(5, 6, 7);
       D3DXVECTOR3 v(1, 2, 3), n;
       D3DXVECTOR4 p;
       D3DXVec3Transform(&p, &v, &m);
       D3DXVec3TransformNormal(&n, &v, &m);
       Floats actual = F(p), normal = F(n);
       actual.insert(actual.end(), normal.begin(), normal.end());
       return Check{actual, {7, 10, 13, 1, 2, 4, 6}};
     }},
    {"LookAtLH maps the eye to the origin and the target ahead",
     [] {
       D3DXVECTOR3 eye(3, -4, 2), at(3, 6, 2), up(0, 0, 1);
       D3DXMATRIX v;
       D3DXMatrixLookAtLH(&v, &eye, &at, &up);
       Floats actual = F(Point(eye, v)), target = F(Point(at, v)), above = F(Point(eye + up, v));
       actual.insert(actual.end(), target.begin(), target.end());
       actual.insert(actual.end(), above.begin(), above.end());
       return Check{actual, {0, 0, 0, 0, 0, 10, 0, 1, 0}};
     }},
    {"reflecting in z = 0 flips z; in z = 1 mirrors about it",
     [] {
       D3DXPLANE z0(0, 0, 2, 0), z1(0, 0, 1, -1);
       D3DXMATRIX r0, r1;
       D3DXMatrixReflect(&r0, &z0);
       D3DXMatrixReflect(&r1, &z1);
       Floats actual = F(Point({1, 2, 3}, r0)), other = F(Point({1, 2, 3}, r1));
       actual.insert(actual.end(), other.begin(), other.end());
       return Check{actual, {1, 2, -3, 1, 2, -1}};
     }},
    {"PlaneFromPoints: normalised (p2 - p1) x (p3 - p1)",
     [] {
       D3DXVECTOR3 p1(0, 0, 1), p2(3, 0, 1), p3(0, 3, 1);
       D3DXPLANE p;
       D3DXPlaneFromPoints(&p, &p1, &p2, &p3);
       return Check{F(p), {0, 0, 1, -1}};
     }},
    {"PlaneFromPointNormal: d = -p . n, normal kept",
     [] {
       D3DXVECTOR3 pt(1, 2, 3), n(0, 2, 0);
       D3DXPLANE p;
       D3DXPlaneFromPointNormal(&p, &pt, &n);
       return Check{F(p), {0, 2, 0, -4}};
     }},
    {"PlaneNormalize and PlaneDotCoord",
     [] {
       D3DXPLANE p(0, 0, 2, -2);
       D3DXPlaneNormalize(&p, &p);
       D3DXVECTOR3 v(5, 5, 3);
       Floats actual = F(p);
       actual.push_back(D3DXPlaneDotCoord(&p, &v));
       return Check{actual, {0, 0, 1, -1, 2}};
     }},
    {"PlaneTransform by the inverse transpose moves the plane",
     [] {
       D3DXMATRIX m = Translate(0, 0, 5), it;
       D3DXMatrixInverse(&it, nullptr, &m);
       D3DXMatrixTranspose(&it, &it);
       D3DXPLANE p(0, 0, 1, -1);
       D3DXPlaneTransform(&p, &p, &it);
       return Check{F(p), {0, 0, 1, -6}};
     }},
    {"Catmull-Rom gives P1 at 0, P2 at 1 and the middle of an even line",
     [] {
       D3DXVECTOR3 p0(-1, 5, 0), p1(0, 1, 2), p2(4, 2, -1), p3(9, 0, 3), l0(0, 0, 0), l1(1, 1, 1), l2(2, 2, 2),
           l3(3, 3, 3), at0, at1, mid;
       D3DXVec3CatmullRom(&at0, &p0, &p1, &p2, &p3, 0);
       D3DXVec3CatmullRom(&at1, &p0, &p1, &p2, &p3, 1);
       D3DXVec3CatmullRom(&mid, &l0, &l1, &l2, &l3, 0.5f);
       Floats actual = F(at0), one = F(at1), half = F(mid);
       actual.insert(actual.end(), one.begin(), one.end());
       actual.insert(actual.end(), half.begin(), half.end());
       return Check{actual, {0, 1, 2, 4, 2, -1, 1.5f, 1.5f, 1.5f}};
     }},
    {"zero stays zero",
     [] {
       D3DXVECTOR2 v2(0, 0);
       D3DXVECTOR3 v3(0, 0, 0);
       D3DXVECTOR4 v4(0, 0, 0, 0);
       D3DXQUATERNION q(0, 0, 0, 0);
       D3DXVec2Normalize(&v2, &v2);
       D3DXVec3Normalize(&v3, &v3);
       D3DXVec4Normalize(&v4, &v4);
       D3DXQuaternionNormalize(&q, &q);
       Floats actual = F(v2);
       for (const Floats& f : {F(v3), F(v4), F(q)}) actual.insert(actual.end(), f.begin(), f.end());
       return Check{actual, Floats(13, 0.0f)};
     }},
    {"Normalize, Length, Cross, Lerp",
     [] {
       D3DXVECTOR3 v(3, 0, 4), x(1, 0, 0), y(0, 1, 0), c, l;
       D3DXVec3Normalize(&v, &v);
       D3DXVec3Cross(&c, &x, &y);
       D3DXVec3Lerp(&l, &x, &y, 0.25f);
       D3DXVECTOR3 w(3, 4, 0);
       Floats actual = F(v);
       for (const Floats& f : {F(c), F(l)}) actual.insert(actual.end(), f.begin(), f.end());
       actual.push_back(D3DXVec3Length(&w));
       actual.push_back(D3DXVec3Dot(&w, &w));
       return Check{actual, {0.6f, 0, 0.8f, 0, 0, 1, 0.75f, 0.25f, 0, 5, 25}};
     }},
    {"Transformation: scale, turn about a centre, move",
     [] {
       // As a texture matrix is built: scaling (2, 3, 0), a quarter turn about (0.5, 0.5, 0), offset (1, 0, 0).
       D3DXVECTOR3 s(2, 3, 0), c(0.5f, 0.5f, 0), t(1, 0, 0);
       D3DXQUATERNION r(0, 0, sinf(D3DX_PI / 4), cosf(D3DX_PI / 4));
       D3DXMATRIX m;
       D3DXMatrixTransformation(&m, nullptr, nullptr, &s, &c, &r, &t);
       Floats actual = F(m), point = F(Point({1, 0, 0}, m));
       actual.insert(actual.end(), point.begin(), point.end());
       Floats expected = F(Scale(2, 3, 0) * Translate(-0.5f, -0.5f, 0) * RotZ(D3DX_PI / 2) * Translate(1.5f, 0.5f, 0));
       expected.insert(expected.end(), {2, 2, 0});
       return Check{actual, expected};
     }},
    {"Transformation with a scaling centre and rotation",
     [] {
       D3DXVECTOR3 sc(1, 2, 3), s(2, 1, 1);
       D3DXQUATERNION sr = AxisAngle({0, 0, 1}, D3DX_PI / 2);
       D3DXMATRIX m;
       D3DXMatrixTransformation(&m, &sc, &sr, &s, nullptr, nullptr, nullptr);
       // Scaling along the turned x axis (world y) by 2 about (1, 2, 3).
       return Check{F(Point({4, 5, 6}, m)), {4, 8, 6}};
     }},
    {"D3DXCOLOR from and to D3DCOLOR",
     [] {
       D3DXCOLOR c(D3DCOLOR(0xFF804020));
       DWORD packed = D3DXCOLOR(1.5f, 0.5f, -1.0f, NAN);
       DWORD round = D3DXCOLOR(D3DCOLOR(0x12345678));
       Floats actual = F(c);
       actual.push_back(float(packed));
       actual.push_back(float(round));
       return Check{actual, {128 / 255.0f, 64 / 255.0f, 32 / 255.0f, 1, float(0x00FF8000u), float(0x12345678u)}};
     }},
};

TEST(D3DXMath, DocumentedResults) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Check r = c.run();
    ASSERT_EQ(r.actual.size(), r.expected.size());
    for (size_t i = 0; i < r.actual.size(); ++i)
      EXPECT_NEAR(r.actual[i], r.expected[i], c.tolerance * std::max(1.0f, std::fabs(r.expected[i]))) << "at " << i;
  }
}

TEST(D3DXMath, InverseOfASingularMatrixIsNull) {
  const D3DXMATRIX singular[] = {
      Scale(1, 1, 0),
      D3DXMATRIX(1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 5, 0, 1, 1),  // two proportional rows
      D3DXMATRIX(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
  };
  for (const D3DXMATRIX& m : singular) {
    D3DXMATRIX out = Translate(9, 9, 9);
    float det = 5;
    EXPECT_EQ(D3DXMatrixInverse(&out, &det, &m), nullptr);
    EXPECT_EQ(det, 0.0f);
    EXPECT_EQ(out, Translate(9, 9, 9));  // untouched
  }
  D3DXMATRIX m = Composite(), out;
  EXPECT_EQ(D3DXMatrixInverse(&out, nullptr, &m), &out);
}

TEST(D3DXMath, OutputMayBeAnInput) {
  D3DXMATRIX a = Composite(), b = RotY(0.4f) * Translate(1, 2, 3), expected;
  D3DXMatrixMultiply(&expected, &a, &b);
  D3DXMATRIX x = a;
  EXPECT_EQ(D3DXMatrixMultiply(&x, &x, &b), &x);
  EXPECT_EQ(x, expected);
  x = b;
  D3DXMatrixMultiply(&x, &a, &x);
  EXPECT_EQ(x, expected);

  D3DXMATRIX inv, t;
  D3DXMatrixInverse(&inv, nullptr, &a);
  x = a;
  D3DXMatrixInverse(&x, nullptr, &x);
  EXPECT_EQ(x, inv);
  D3DXMatrixTranspose(&t, &a);
  x = a;
  D3DXMatrixTranspose(&x, &x);
  EXPECT_EQ(x, t);

  D3DXVECTOR3 v(1, 2, 3), coord, normal;
  D3DXVec3TransformCoord(&coord, &v, &a);
  D3DXVec3TransformNormal(&normal, &v, &a);
  D3DXVECTOR3 w = v;
  D3DXVec3TransformCoord(&w, &w, &a);
  EXPECT_EQ(w, coord);
  w = v;
  D3DXVec3TransformNormal(&w, &w, &a);
  EXPECT_EQ(w, normal);
  w = v;
  D3DXVec3Cross(&w, &w, &coord);
  D3DXVECTOR3 cross;
  D3DXVec3Cross(&cross, &v, &coord);
  EXPECT_EQ(w, cross);

  D3DXQUATERNION q1 = AxisAngle({0, 1, 0}, 0.3f), q2 = AxisAngle({1, 0, 0}, 0.6f), q;
  D3DXQuaternionMultiply(&q, &q1, &q2);
  D3DXQUATERNION p = q2;
  D3DXQuaternionMultiply(&p, &q1, &p);
  EXPECT_EQ(p, q);
  EXPECT_EQ(q1 * q2, q);
}

}  // namespace
