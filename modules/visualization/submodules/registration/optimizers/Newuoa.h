#pragma once

// NEWUOA: unconstrained minimisation without derivatives by trust-region
// iterations on quadratic models that interpolate the objective at NPT
// points (M. J. D. Powell, "The NEWUOA software for unconstrained
// optimization without derivatives", in Large-Scale Nonlinear Optimization,
// Springer 2006; and "Least Frobenius norm updating of quadratic models that
// satisfy interpolation conditions", Math. Programming 100, 2004).
//
// Notation of the papers. The points are x_k = xbase + y_k (k = 0 .. m-1,
// m = NPT = 2n + 1 here). The model is
//   Q(xbase + y) = Q(xbase) + gq.y + 1/2 y' (HQ + sum_k pq_k y_k y_k') y.
// H is the inverse of the KKT matrix W = [A X'; X 0] of the minimum
// Frobenius norm interpolation problem, A_jk = 1/2 (y_j.y_k)^2, X's columns
// (1, y_k). H = [Omega Xi'; Xi Upsilon]; Omega = Z S Z' is kept factored
// (S a diagonal of signs), Xi and Upsilon without the row and column of the
// constant term, which the method never needs, in BMAT (n x (m + n)).
// Column k of H holds the Lagrange function of point k. When point t is
// replaced by x+ = xopt + d the update of H is
//   H+ = H + [alpha v v' - beta h h' + tau (h v' + v h')] / sigma,
//   h = H e_t, v = e_t - H w, alpha = e_t' H e_t, tau = e_t' H w,
//   beta = 1/2 |x+ - xbase|^4 - w' H w, sigma = alpha beta + tau^2,
// and w is the column of W for x+; it is formed relative to xopt (w - w_opt),
// which leaves the constant row out and keeps the rounding small.

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace newuoa
{
enum class Status
{
    /// The trust-region radius reached RHOEND.
    Converged,
    /// The objective was evaluated max(MAXFUN, 1) times.
    MaxEvaluations,
    /// A trust-region step did not reduce the model (rounding has taken over).
    TrustRegionFailed,
    /// N < 1 or NPT other than 2N + 1 (the initial points of this
    /// implementation), or radii that are not positive: nothing was evaluated.
    InvalidArguments
};

template <typename Real>
struct Result
{
    Status status = Status::InvalidArguments;
    /// Objective value at the returned point.
    Real f = Real(1);
    int evaluations = 0;
};

/// The interpolation set, the model and the factored H of one run.
template <typename Real>
struct State
{
    State(int dimension, int points)
        : n(dimension), m(points), nz(points - dimension - 1), nb(points + dimension), xbase(dimension),
          xpt(static_cast<std::size_t>(points) * dimension, Real(0)), fval(points, Real(0)), gq(dimension, Real(0)),
          hq(static_cast<std::size_t>(dimension) * dimension, Real(0)), pq(points, Real(0)),
          zmat(static_cast<std::size_t>(points) * (points - dimension - 1), Real(0)),
          zsign(points - dimension - 1, Real(1)),
          bmat(static_cast<std::size_t>(dimension) * (points + dimension), Real(0)), xopt(dimension, Real(0))
    {
    }

    int n, m, nz, nb;
    std::vector<Real> xbase;
    std::vector<Real> xpt; // m x n, y_k = xpt[k * n ..]
    std::vector<Real> fval;
    std::vector<Real> gq;  // model gradient at xbase
    std::vector<Real> hq;  // explicit part of the model Hessian, n x n symmetric
    std::vector<Real> pq;  // implicit part: sum_k pq_k y_k y_k'
    std::vector<Real> zmat;  // m x nz
    std::vector<Real> zsign; // +1 or -1 per column of zmat
    std::vector<Real> bmat;  // n x (m + n)
    std::vector<Real> xopt;  // y of the best point
    int kopt = 0;
    Real fopt = Real(0);

    Real* y(int k) { return xpt.data() + static_cast<std::size_t>(k) * n; }
    const Real* y(int k) const { return xpt.data() + static_cast<std::size_t>(k) * n; }
    Real& z(int k, int j) { return zmat[static_cast<std::size_t>(k) * nz + j]; }
    Real z(int k, int j) const { return zmat[static_cast<std::size_t>(k) * nz + j]; }
    Real& b(int l, int k) { return bmat[static_cast<std::size_t>(l) * nb + k]; }
    Real b(int l, int k) const { return bmat[static_cast<std::size_t>(l) * nb + k]; }

    static Real dot(const Real* a, const Real* c, int count)
    {
        Real sum = Real(0);
        for (int i = 0; i < count; ++i)
            sum += a[i] * c[i];
        return sum;
    }

    /// out = (HQ + sum_k pq_k y_k y_k') v.
    void hessianTimes(const Real* v, Real* out) const
    {
        for (int i = 0; i < n; ++i)
            out[i] = dot(hq.data() + static_cast<std::size_t>(i) * n, v, n);
        for (int k = 0; k < m; ++k)
        {
            const Real coefficient = pq[k] * dot(y(k), v, n);
            if (coefficient != Real(0))
                for (int i = 0; i < n; ++i)
                    out[i] += coefficient * y(k)[i];
        }
    }

    /// Column t of Omega = Z S Z'.
    void omegaColumn(int t, Real* out) const
    {
        for (int k = 0; k < m; ++k)
        {
            Real sum = Real(0);
            for (int j = 0; j < nz; ++j)
                sum += zsign[j] * z(k, j) * z(t, j);
            out[k] = sum;
        }
    }

    Real omegaDiagonal(int k) const
    {
        Real sum = Real(0);
        for (int j = 0; j < nz; ++j)
            sum += zsign[j] * z(k, j) * z(k, j);
        return sum;
    }

    /// Value minus value at xopt, and gradient at xopt + d, of the Lagrange function of point t.
    Real lagrange(int t, const Real* omegaT, const Real* d, Real* gradient) const
    {
        Real value = Real(0);
        for (int l = 0; l < n; ++l)
        {
            value += b(l, t) * d[l];
            if (gradient != nullptr)
                gradient[l] = b(l, t);
        }
        for (int k = 0; k < m; ++k)
        {
            if (omegaT[k] == Real(0))
                continue;
            const Real a = dot(y(k), d, n);
            const Real c = dot(y(k), xopt.data(), n);
            value += omegaT[k] * a * (c + Real(0.5) * a);
            if (gradient != nullptr)
                for (int l = 0; l < n; ++l)
                    gradient[l] += omegaT[k] * (a + c) * y(k)[l];
        }
        return value;
    }

    /// vlag = H (w - w_opt) + e_opt for x+ = xopt + d (the values of the m
    /// Lagrange functions at x+, then n more components), and beta. `hw`
    /// receives H (w - w_opt) and `wcheck` the first m components of w - w_opt.
    void vlagBeta(const Real* d, Real* vlag, Real& beta, Real* hw, Real* wcheck) const
    {
        for (int k = 0; k < m; ++k)
        {
            const Real a = dot(y(k), d, n);
            const Real c = dot(y(k), xopt.data(), n);
            wcheck[k] = a * (c + Real(0.5) * a);
        }
        // Omega wcheck via Z: Z S (Z' wcheck).
        std::vector<Real> zw(static_cast<std::size_t>(nz));
        for (int j = 0; j < nz; ++j)
        {
            Real sum = Real(0);
            for (int k = 0; k < m; ++k)
                sum += z(k, j) * wcheck[k];
            zw[static_cast<std::size_t>(j)] = zsign[j] * sum;
        }
        for (int k = 0; k < m; ++k)
        {
            Real sum = Real(0);
            for (int j = 0; j < nz; ++j)
                sum += z(k, j) * zw[static_cast<std::size_t>(j)];
            for (int l = 0; l < n; ++l)
                sum += b(l, k) * d[l];
            hw[k] = sum;
        }
        for (int l = 0; l < n; ++l)
        {
            Real sum = Real(0);
            for (int k = 0; k < m; ++k)
                sum += b(l, k) * wcheck[k];
            for (int j = 0; j < n; ++j)
                sum += b(l, m + j) * d[j];
            hw[m + l] = sum;
        }
        for (int i = 0; i < m + n; ++i)
            vlag[i] = hw[i];
        vlag[kopt] += Real(1);

        const Real xd = dot(xopt.data(), d, n);
        const Real dd = dot(d, d, n);
        const Real xx = dot(xopt.data(), xopt.data(), n);
        Real whw = Real(0);
        for (int k = 0; k < m; ++k)
            whw += wcheck[k] * hw[k];
        for (int l = 0; l < n; ++l)
            whw += d[l] * hw[m + l];
        // 1/2 |xopt + d|^4 - 1/2 |xopt|^4 - 2 w_opt'(w - w_opt) - (w - w_opt)' H (w - w_opt).
        beta = xd * xd + Real(2) * xd * dd + xx * dd + Real(0.5) * dd * dd - whw;
    }

    /// Largest deviation from the interpolation conditions H (w_j - w_opt) =
    /// e_j - e_opt over all points j: a check of the factored H. The first m
    /// components (values of Lagrange functions) are dimensionless; the last n
    /// are scaled by the spread of the points to be dimensionless too.
    Real interpolationResidual() const
    {
        std::vector<Real> d(static_cast<std::size_t>(n)), vlag(static_cast<std::size_t>(m + n)),
            hw(static_cast<std::size_t>(m + n)), wcheck(static_cast<std::size_t>(m));
        Real spread = Real(0);
        for (int j = 0; j < m; ++j)
            for (int l = 0; l < n; ++l)
                spread = std::max(spread, std::fabs(y(j)[l] - xopt[static_cast<std::size_t>(l)]));
        Real worst = Real(0);
        for (int j = 0; j < m; ++j)
        {
            for (int l = 0; l < n; ++l)
                d[static_cast<std::size_t>(l)] = y(j)[l] - xopt[static_cast<std::size_t>(l)];
            Real beta;
            vlagBeta(d.data(), vlag.data(), beta, hw.data(), wcheck.data());
            for (int i = 0; i < m + n; ++i)
            {
                const Real expected = (i == j) ? Real(1) : Real(0);
                const Real scale = i < m ? Real(1) : spread;
                worst = std::max(worst, scale * std::fabs(vlag[static_cast<std::size_t>(i)] - expected));
            }
        }
        return worst;
    }
};

namespace detail
{
constexpr double kTwoPi = 6.283185307179586476925;
constexpr int kAngleSamples = 50;

/// Index of the extreme sample (largest when `maximise`, else smallest) of a
/// periodic table, and the fractional shift of a parabola through it and its
/// two neighbours.
template <typename Real>
Real refinedAngle(const std::vector<Real>& values, bool maximise)
{
    const int count = static_cast<int>(values.size());
    int best = 0;
    for (int i = 1; i < count; ++i)
        if (maximise ? values[static_cast<std::size_t>(i)] > values[static_cast<std::size_t>(best)]
                     : values[static_cast<std::size_t>(i)] < values[static_cast<std::size_t>(best)])
            best = i;
    const Real centre = values[static_cast<std::size_t>(best)];
    const Real before = values[static_cast<std::size_t>((best + count - 1) % count)];
    const Real after = values[static_cast<std::size_t>((best + 1) % count)];
    Real shift = Real(0);
    const Real a = before - centre, c = after - centre;
    if (a != c && a + c != Real(0))
        shift = Real(0.5) * (a - c) / (a + c);
    shift = std::max(Real(-0.5), std::min(Real(0.5), shift));
    return static_cast<Real>(kTwoPi) * (static_cast<Real>(best) + shift) / static_cast<Real>(count);
}

/// The part of grad orthogonal to d, scaled to the length dstep of d
/// (dd = dstep^2), into dir; false when grad is too close to parallel to d to
/// give a plane.
template <typename Real>
bool orthogonalDirection(const std::vector<Real>& d, const std::vector<Real>& grad, Real dstep, Real dd,
                         std::vector<Real>& dir)
{
    const int n = static_cast<int>(d.size());
    const Real gg = State<Real>::dot(grad.data(), grad.data(), n);
    const Real sp = State<Real>::dot(d.data(), grad.data(), n);
    const Real temp = dd * gg - sp * sp;
    if (!(temp > Real(1e-8) * dd * gg))
        return false;
    const Real scale = dstep / std::sqrt(temp / dd);
    for (int i = 0; i < n; ++i)
        dir[static_cast<std::size_t>(i)] = (grad[static_cast<std::size_t>(i)] - sp / dd * d[static_cast<std::size_t>(i)]) * scale;
    return true;
}

/// One turn of d in the plane of d and dir (both of one length): the angle of
/// largest |f| among kAngleSamples, refined by a parabola (the best sample
/// when the refinement is worse). d and value take it when it beats value in
/// modulus. True while the turn gained more than 10 %.
template <typename Real, typename Function>
bool turnInPlane(std::vector<Real>& d, const std::vector<Real>& dir, std::vector<Real>& trial, std::vector<Real>& values,
                 Real& value, Function&& f)
{
    const int n = static_cast<int>(d.size());
    auto along = [&](Real angle) {
        const Real c = std::cos(angle), sn = std::sin(angle);
        for (int i = 0; i < n; ++i)
            trial[static_cast<std::size_t>(i)] = c * d[static_cast<std::size_t>(i)] + sn * dir[static_cast<std::size_t>(i)];
        return f(trial);
    };
    for (int i = 0; i < kAngleSamples; ++i)
        values[static_cast<std::size_t>(i)] =
            std::fabs(along(static_cast<Real>(kTwoPi) * i / static_cast<Real>(kAngleSamples)));
    Real angle = refinedAngle(values, true);
    Real best = along(angle);
    const auto it = std::max_element(values.begin(), values.end());
    if (std::fabs(best) < *it)
    {
        angle = static_cast<Real>(kTwoPi) * static_cast<Real>(it - values.begin()) / static_cast<Real>(kAngleSamples);
        best = along(angle);
    }
    const Real previous = value;
    if (std::fabs(best) > std::fabs(value))
    {
        along(angle);
        d = trial;
        value = best;
    }
    return std::fabs(value) > Real(1.1) * std::fabs(previous);
}
} // namespace detail

/// TRSAPP: an approximate minimiser `step` of Q(xopt + d) subject to
/// |d| <= delta. Truncated conjugate gradients from d = 0 (at most n
/// iterations, stopping once |g|^2 <= 1e-4 |g0|^2); when the boundary is
/// reached the step turns on the sphere in the plane of d and the downhill
/// tangent of the gradient, each turn taken at the best of 50 angles refined
/// by a parabola, until a turn gains at most 1 % of the total reduction, the
/// gradient is nearly parallel to d, or n iterations are spent. `crvmin` is
/// the least curvature met along the interior conjugate directions, 0 when
/// the boundary was reached.
template <typename Real>
void trsapp_(const State<Real>& s, Real delta, Real* step, Real& crvmin)
{
    const int n = s.n;
    std::vector<Real> g(n), d(n, Real(0)), dir(n), hd(n, Real(0)), hs(n), g0(n);
    s.hessianTimes(s.xopt.data(), g0.data());
    for (int i = 0; i < n; ++i)
        g0[static_cast<std::size_t>(i)] += s.gq[static_cast<std::size_t>(i)];
    g = g0;
    crvmin = Real(0);
    Real gg = State<Real>::dot(g.data(), g.data(), n);
    const Real ggbeg = gg;
    std::fill(step, step + n, Real(0));
    if (!(ggbeg > Real(0)))
        return;

    const Real delsq = delta * delta;
    for (int i = 0; i < n; ++i)
        dir[static_cast<std::size_t>(i)] = -g[static_cast<std::size_t>(i)];
    Real qred = Real(0);
    int iterc = 0;
    const int itermax = n;
    bool boundary = false;
    bool curvatureSeen = false;

    while (true)
    {
        ++iterc;
        const Real ss = State<Real>::dot(dir.data(), dir.data(), n);
        s.hessianTimes(dir.data(), hs.data());
        const Real shs = State<Real>::dot(dir.data(), hs.data(), n);
        const Real dsq = State<Real>::dot(d.data(), d.data(), n);
        const Real ds = State<Real>::dot(d.data(), dir.data(), n);
        const Real resid = delsq - dsq;
        if (!(resid > Real(0)) || !(ss > Real(0)))
        {
            boundary = resid <= Real(0);
            break;
        }
        const Real root = std::sqrt(ss * resid + ds * ds);
        const Real bstep = ds < Real(0) ? (root - ds) / ss : resid / (root + ds);
        Real alpha = bstep;
        bool interior = false;
        if (shs > Real(0))
        {
            const Real curvature = shs / ss;
            crvmin = curvatureSeen ? std::min(crvmin, curvature) : curvature;
            curvatureSeen = true;
            const Real newton = gg / shs;
            if (newton < bstep)
            {
                alpha = newton;
                interior = true;
            }
        }
        for (int i = 0; i < n; ++i)
        {
            d[static_cast<std::size_t>(i)] += alpha * dir[static_cast<std::size_t>(i)];
            hd[static_cast<std::size_t>(i)] += alpha * hs[static_cast<std::size_t>(i)];
            g[static_cast<std::size_t>(i)] += alpha * hs[static_cast<std::size_t>(i)];
        }
        qred += alpha * (gg - Real(0.5) * alpha * shs);
        const Real ggsav = gg;
        gg = State<Real>::dot(g.data(), g.data(), n);
        if (!interior)
        {
            boundary = true;
            break;
        }
        if (gg <= Real(1e-4) * ggbeg || iterc >= itermax)
            break;
        const Real factor = gg / ggsav;
        for (int i = 0; i < n; ++i)
            dir[static_cast<std::size_t>(i)] = -g[static_cast<std::size_t>(i)] + factor * dir[static_cast<std::size_t>(i)];
    }

    if (boundary)
    {
        crvmin = Real(0);
        std::vector<Real> values(detail::kAngleSamples);
        while (iterc < itermax)
        {
            ++iterc;
            const Real dd = State<Real>::dot(d.data(), d.data(), n);
            const Real dg = State<Real>::dot(d.data(), g.data(), n);
            const Real ggNow = State<Real>::dot(g.data(), g.data(), n);
            Real temp = dd * ggNow - dg * dg;
            if (temp <= Real(1e-4) * qred * qred)
                break;
            temp = std::sqrt(temp);
            for (int i = 0; i < n; ++i)
                dir[static_cast<std::size_t>(i)] =
                    (dg * d[static_cast<std::size_t>(i)] - dd * g[static_cast<std::size_t>(i)]) / temp;
            s.hessianTimes(dir.data(), hs.data());
            // Q(xopt + cos d + sin s) relative to Q(xopt): g0 at xopt.
            const Real gd = State<Real>::dot(g0.data(), d.data(), n);
            const Real gs = State<Real>::dot(g0.data(), dir.data(), n);
            const Real dhd = State<Real>::dot(d.data(), hd.data(), n);
            const Real dhs = State<Real>::dot(d.data(), hs.data(), n);
            const Real shs = State<Real>::dot(dir.data(), hs.data(), n);
            auto q = [&](Real angle) {
                const Real c = std::cos(angle), sn = std::sin(angle);
                return c * gd + sn * gs + Real(0.5) * (c * c * dhd + Real(2) * sn * c * dhs + sn * sn * shs);
            };
            for (int i = 0; i < detail::kAngleSamples; ++i)
                values[static_cast<std::size_t>(i)] =
                    q(static_cast<Real>(detail::kTwoPi) * i / static_cast<Real>(detail::kAngleSamples));
            Real angle = detail::refinedAngle(values, false);
            const Real qbeg = values[0];
            Real qnew = q(angle);
            const Real sampled = *std::min_element(values.begin(), values.end());
            if (qnew > sampled)
            {
                // The parabola overshot: keep the best sample.
                const auto it = std::min_element(values.begin(), values.end());
                angle = static_cast<Real>(detail::kTwoPi) * static_cast<Real>(it - values.begin()) /
                        static_cast<Real>(detail::kAngleSamples);
                qnew = sampled;
            }
            const Real c = std::cos(angle), sn = std::sin(angle);
            for (int i = 0; i < n; ++i)
            {
                d[static_cast<std::size_t>(i)] = c * d[static_cast<std::size_t>(i)] + sn * dir[static_cast<std::size_t>(i)];
                hd[static_cast<std::size_t>(i)] = c * hd[static_cast<std::size_t>(i)] + sn * hs[static_cast<std::size_t>(i)];
                g[static_cast<std::size_t>(i)] = g0[static_cast<std::size_t>(i)] + hd[static_cast<std::size_t>(i)];
            }
            const Real reduction = qbeg - qnew;
            qred += reduction;
            if (!(qred > Real(0)) || !(reduction / qred > Real(0.01)))
                break;
        }
    }
    std::copy(d.begin(), d.end(), step);
}

/// BIGLAG: a step d of length `dstep` from xopt that makes the Lagrange
/// function of point t large in modulus, so that the new point keeps the
/// interpolation set well poised. d starts along x_t - xopt (the sign with
/// the larger |l_t|) and turns on the sphere, in the plane of d and the
/// tangent part of grad l_t, to the best of 50 angles refined by a parabola;
/// at most n turns, ending once a turn gains less than 10 % or the gradient is
/// parallel to d.
template <typename Real>
void biglag_(const State<Real>& s, int t, Real dstep, Real* step)
{
    const int n = s.n;
    std::vector<Real> omegaT(s.m), d(n), grad(n), dir(n), trial(n);
    s.omegaColumn(t, omegaT.data());
    Real length = Real(0);
    for (int i = 0; i < n; ++i)
    {
        d[static_cast<std::size_t>(i)] = s.y(t)[i] - s.xopt[static_cast<std::size_t>(i)];
        length += d[static_cast<std::size_t>(i)] * d[static_cast<std::size_t>(i)];
    }
    length = std::sqrt(length);
    if (length > Real(0))
    {
        for (Real& v : d)
            v *= dstep / length;
    }
    else
    {
        std::fill(d.begin(), d.end(), Real(0));
        d[0] = dstep;
    }
    Real value = s.lagrange(t, omegaT.data(), d.data(), nullptr);
    for (int i = 0; i < n; ++i)
        trial[static_cast<std::size_t>(i)] = -d[static_cast<std::size_t>(i)];
    const Real opposite = s.lagrange(t, omegaT.data(), trial.data(), nullptr);
    if (std::fabs(opposite) > std::fabs(value))
    {
        d = trial;
        value = opposite;
    }

    const Real dd = dstep * dstep;
    std::vector<Real> values(detail::kAngleSamples);
    for (int iterc = 0; iterc < n; ++iterc)
    {
        s.lagrange(t, omegaT.data(), d.data(), grad.data());
        if (!detail::orthogonalDirection(d, grad, dstep, dd, dir))
            break;
        const auto lagrangeAt = [&](const std::vector<Real>& v) { return s.lagrange(t, omegaT.data(), v.data(), nullptr); };
        if (!detail::turnInPlane(d, dir, trial, values, value, lagrangeAt))
            break;
    }
    std::copy(d.begin(), d.end(), step);
}

/// BIGDEN: turns the model step d (length kept) to make the denominator
/// sigma = alpha beta + tau^2 of the update large in modulus when the step
/// of BIGLAG leaves it small. The first plane is spanned by d and the part of
/// x_t - xopt orthogonal to d, later planes by d and the tangent part of
/// grad |sigma|; each turn takes the best of 50 angles refined by a parabola;
/// at most n turns, ending once a turn gains less than 10 %.
template <typename Real>
void bigden_(const State<Real>& s, int t, Real* step)
{
    const int n = s.n, m = s.m;
    std::vector<Real> d(step, step + n), dir(n), trial(n), vlag(m + n), hw(m + n), wcheck(m), omegaT(m),
        grad(n), gtau(n);
    s.omegaColumn(t, omegaT.data());
    const Real alpha = omegaT[static_cast<std::size_t>(t)];
    const Real dstep = std::sqrt(State<Real>::dot(d.data(), d.data(), n));
    if (!(dstep > Real(0)))
        return;
    const Real dd = dstep * dstep;
    auto sigma = [&](const std::vector<Real>& v) {
        Real beta;
        s.vlagBeta(v.data(), vlag.data(), beta, hw.data(), wcheck.data());
        const Real tau = vlag[static_cast<std::size_t>(t)];
        return alpha * beta + tau * tau;
    };
    Real value = sigma(d);
    std::vector<Real> values(detail::kAngleSamples);

    for (int iterc = 0; iterc < n; ++iterc)
    {
        bool haveDirection = false;
        if (iterc == 0)
        {
            for (int i = 0; i < n; ++i)
                dir[static_cast<std::size_t>(i)] = s.y(t)[i] - s.xopt[static_cast<std::size_t>(i)];
            const Real sd = State<Real>::dot(dir.data(), d.data(), n);
            const Real before = State<Real>::dot(dir.data(), dir.data(), n);
            for (int i = 0; i < n; ++i)
                dir[static_cast<std::size_t>(i)] -= sd / dd * d[static_cast<std::size_t>(i)];
            const Real after = State<Real>::dot(dir.data(), dir.data(), n);
            if (after > Real(1e-4) * before && after > Real(0))
            {
                for (Real& v : dir)
                    v *= dstep / std::sqrt(after);
                haveDirection = true;
            }
        }
        if (!haveDirection)
        {
            // grad sigma = alpha grad beta + 2 tau grad tau at xopt + d.
            Real beta;
            s.vlagBeta(d.data(), vlag.data(), beta, hw.data(), wcheck.data());
            const Real tau = vlag[static_cast<std::size_t>(t)];
            s.lagrange(t, omegaT.data(), d.data(), gtau.data());
            std::vector<Real> xd(n);
            for (int i = 0; i < n; ++i)
                xd[static_cast<std::size_t>(i)] = s.xopt[static_cast<std::size_t>(i)] + d[static_cast<std::size_t>(i)];
            const Real xdxd = State<Real>::dot(xd.data(), xd.data(), n);
            const Real xx = State<Real>::dot(s.xopt.data(), s.xopt.data(), n);
            const Real xod = State<Real>::dot(s.xopt.data(), d.data(), n);
            for (int i = 0; i < n; ++i)
                grad[static_cast<std::size_t>(i)] = Real(2) * xdxd * xd[static_cast<std::size_t>(i)] -
                                                    Real(2) * (xx + xod) * s.xopt[static_cast<std::size_t>(i)] -
                                                    Real(2) * hw[static_cast<std::size_t>(m + i)];
            for (int k = 0; k < m; ++k)
            {
                const Real coefficient = Real(2) * hw[static_cast<std::size_t>(k)] * State<Real>::dot(s.y(k), xd.data(), n);
                for (int i = 0; i < n; ++i)
                    grad[static_cast<std::size_t>(i)] -= coefficient * s.y(k)[i];
            }
            const Real sign = (alpha * beta + tau * tau) < Real(0) ? Real(-1) : Real(1);
            for (int i = 0; i < n; ++i)
                grad[static_cast<std::size_t>(i)] =
                    sign * (alpha * grad[static_cast<std::size_t>(i)] + Real(2) * tau * gtau[static_cast<std::size_t>(i)]);
            if (!detail::orthogonalDirection(d, grad, dstep, dd, dir))
                break;
        }
        if (!detail::turnInPlane(d, dir, trial, values, value, sigma))
            break;
    }
    std::copy(d.begin(), d.end(), step);
}

/// UPDATE: H after point t is replaced by xopt + d, from the vlag and beta of
/// that d. Omega's factor changes only in the columns that row t of Z touches:
/// Givens rotations within each sign group first leave one entry of row t per
/// group; with one group left the change is a rank-one update of that column,
/// with two it is the factorisation of a 3 x 3 form in the two columns and v.
template <typename Real>
void update_(State<Real>& s, int t, Real beta, const Real* vlag)
{
    const int n = s.n, m = s.m, nz = s.nz;
    // Entries of Z that are negligible against its largest are set to zero.
    Real zmax = Real(0);
    for (const Real v : s.zmat)
        zmax = std::max(zmax, std::fabs(v));
    const Real ztest = Real(1e-20) * zmax;
    for (Real& v : s.zmat)
        if (std::fabs(v) <= ztest)
            v = Real(0);

    int lead[2] = {-1, -1}; // [0] negative group, [1] positive group
    for (int j = 0; j < nz; ++j)
    {
        const int group = s.zsign[static_cast<std::size_t>(j)] > Real(0) ? 1 : 0;
        if (s.z(t, j) == Real(0))
            continue;
        if (lead[group] < 0)
        {
            lead[group] = j;
            continue;
        }
        const int j1 = lead[group];
        const Real a = s.z(t, j1), c = s.z(t, j);
        const Real r = std::hypot(a, c);
        const Real cs = a / r, sn = c / r;
        for (int k = 0; k < m; ++k)
        {
            const Real u = s.z(k, j1), w = s.z(k, j);
            s.z(k, j1) = cs * u + sn * w;
            s.z(k, j) = -sn * u + cs * w;
        }
        s.z(t, j) = Real(0);
    }

    std::vector<Real> h(static_cast<std::size_t>(m + n)), v(static_cast<std::size_t>(m + n));
    s.omegaColumn(t, h.data());
    for (int l = 0; l < n; ++l)
        h[static_cast<std::size_t>(m + l)] = s.b(l, t);
    for (int i = 0; i < m + n; ++i)
        v[static_cast<std::size_t>(i)] = -vlag[i];
    v[static_cast<std::size_t>(t)] += Real(1);
    const Real alpha = h[static_cast<std::size_t>(t)];
    const Real tau = vlag[t];
    const Real sigma = alpha * beta + tau * tau;

    // BMAT: the rows of Xi and Upsilon.
    for (int l = 0; l < n; ++l)
    {
        const Real hr = h[static_cast<std::size_t>(m + l)], vr = v[static_cast<std::size_t>(m + l)];
        for (int k = 0; k < m + n; ++k)
        {
            const Real hc = h[static_cast<std::size_t>(k)], vc = v[static_cast<std::size_t>(k)];
            s.b(l, k) += (alpha * vr * vc - beta * hr * hc + tau * (hr * vc + vr * hc)) / sigma;
        }
    }

    // Omega.
    const int jn = lead[0], jp = lead[1];
    if (jn < 0 && jp < 0)
        return; // row t of Omega is zero: alpha = 0, h = 0, Omega is unchanged
    if (jn < 0 || jp < 0)
    {
        const int j = jn < 0 ? jp : jn;
        const Real zt = s.z(t, j);
        const Real root = std::sqrt(std::fabs(sigma));
        for (int k = 0; k < m; ++k)
            s.z(k, j) = (tau * s.z(k, j) + zt * v[static_cast<std::size_t>(k)]) / root;
        if (sigma < Real(0))
            s.zsign[static_cast<std::size_t>(j)] = -s.zsign[static_cast<std::size_t>(j)];
        return;
    }
    // Both groups: Omega's part in span{P (negative), Q (positive), v} is
    // B M B' with B = [P Q v]; factor the 3 x 3 M by its eigenvalues.
    const Real a = s.z(t, jn), c = s.z(t, jp);
    const Real hv[3] = {-a, c, Real(0)};
    Real M[3][3] = {{Real(-1), Real(0), Real(0)}, {Real(0), Real(1), Real(0)}, {Real(0), Real(0), Real(0)}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
        {
            const Real e3i = i == 2 ? Real(1) : Real(0), e3k = k == 2 ? Real(1) : Real(0);
            M[i][k] += (alpha * e3i * e3k - beta * hv[i] * hv[k] + tau * (hv[i] * e3k + e3i * hv[k])) / sigma;
        }
    // Cyclic Jacobi on the symmetric 3 x 3 matrix.
    Real V[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int sweep = 0; sweep < 60; ++sweep)
    {
        const Real off = std::fabs(M[0][1]) + std::fabs(M[0][2]) + std::fabs(M[1][2]);
        if (off <= std::numeric_limits<Real>::epsilon() *
                       (std::fabs(M[0][0]) + std::fabs(M[1][1]) + std::fabs(M[2][2]) + off))
            break;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q)
            {
                if (M[p][q] == Real(0))
                    continue;
                const Real theta = (M[q][q] - M[p][p]) / (Real(2) * M[p][q]);
                const Real tt = (theta >= 0 ? Real(1) : Real(-1)) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const Real cs = Real(1) / std::sqrt(tt * tt + 1), sn = tt * cs;
                for (int k = 0; k < 3; ++k)
                {
                    const Real mkp = M[k][p], mkq = M[k][q];
                    M[k][p] = cs * mkp - sn * mkq;
                    M[k][q] = sn * mkp + cs * mkq;
                }
                for (int k = 0; k < 3; ++k)
                {
                    const Real mpk = M[p][k], mqk = M[q][k];
                    M[p][k] = cs * mpk - sn * mqk;
                    M[q][k] = sn * mpk + cs * mqk;
                }
                for (int k = 0; k < 3; ++k)
                {
                    const Real vkp = V[k][p], vkq = V[k][q];
                    V[k][p] = cs * vkp - sn * vkq;
                    V[k][q] = sn * vkp + cs * vkq;
                }
            }
    }
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&M](int i, int k) { return std::fabs(M[i][i]) > std::fabs(M[k][k]); });
    std::vector<Real> P(static_cast<std::size_t>(m)), Q(static_cast<std::size_t>(m));
    for (int k = 0; k < m; ++k)
    {
        P[static_cast<std::size_t>(k)] = s.z(k, jn);
        Q[static_cast<std::size_t>(k)] = s.z(k, jp);
    }
    const int targets[2] = {jn, jp};
    for (int e = 0; e < 2; ++e)
    {
        const int i = order[e];
        const Real lambda = M[i][i];
        const Real root = std::sqrt(std::fabs(lambda));
        for (int k = 0; k < m; ++k)
            s.z(k, targets[e]) = root * (V[0][i] * P[static_cast<std::size_t>(k)] + V[1][i] * Q[static_cast<std::size_t>(k)] +
                                         V[2][i] * v[static_cast<std::size_t>(k)]);
        s.zsign[static_cast<std::size_t>(targets[e])] = lambda < Real(0) ? Real(-1) : Real(1);
    }
}

/// Moves xbase to xbase + xopt, which keeps the vectors of W small when the
/// iterations have travelled far from the starting point: Omega is
/// unchanged, Xi and Upsilon follow the shifted points, and the model keeps
/// its Hessian and takes its gradient at the new base.
template <typename Real>
void shiftBase(State<Real>& s)
{
    const int n = s.n, m = s.m;
    const std::vector<Real> shift = s.xopt;
    const Real ss = State<Real>::dot(shift.data(), shift.data(), n);

    // Model: gradient at the new base from the unchanged Hessian; HQ absorbs
    // the change of the implicit part.
    std::vector<Real> hs(static_cast<std::size_t>(n));
    s.hessianTimes(shift.data(), hs.data());
    for (int i = 0; i < n; ++i)
        s.gq[static_cast<std::size_t>(i)] += hs[static_cast<std::size_t>(i)];
    std::vector<Real> vp(static_cast<std::size_t>(n), Real(0));
    for (int k = 0; k < m; ++k)
        for (int i = 0; i < n; ++i)
            vp[static_cast<std::size_t>(i)] += s.pq[static_cast<std::size_t>(k)] * (s.y(k)[i] - Real(0.5) * shift[static_cast<std::size_t>(i)]);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            s.hq[static_cast<std::size_t>(i) * n + j] += vp[static_cast<std::size_t>(i)] * shift[static_cast<std::size_t>(j)] +
                                                          shift[static_cast<std::size_t>(i)] * vp[static_cast<std::size_t>(j)];

    // p_k = y_k.s - |s|^2 / 2, V = Y' diag(p) Omega; Xi += V and
    // Upsilon += (Xi + V/2) diag(p) Y + Y' diag(p) (Xi + V/2)' - s s'.
    std::vector<Real> p(static_cast<std::size_t>(m));
    for (int k = 0; k < m; ++k)
        p[static_cast<std::size_t>(k)] = State<Real>::dot(s.y(k), shift.data(), n) - Real(0.5) * ss;
    std::vector<Real> omega(static_cast<std::size_t>(m) * m);
    for (int k = 0; k < m; ++k)
        s.omegaColumn(k, omega.data() + static_cast<std::size_t>(k) * m);
    std::vector<Real> V(static_cast<std::size_t>(n) * m, Real(0));
    for (int l = 0; l < n; ++l)
        for (int k = 0; k < m; ++k)
        {
            Real sum = Real(0);
            for (int j = 0; j < m; ++j)
                sum += s.y(j)[l] * p[static_cast<std::size_t>(j)] * omega[static_cast<std::size_t>(k) * m + j];
            V[static_cast<std::size_t>(l) * m + k] = sum;
        }
    std::vector<Real> U(static_cast<std::size_t>(n) * n, Real(0)); // (Xi + V/2) diag(p) Y
    for (int l = 0; l < n; ++l)
        for (int j = 0; j < n; ++j)
        {
            Real sum = Real(0);
            for (int k = 0; k < m; ++k)
                sum += (s.b(l, k) + Real(0.5) * V[static_cast<std::size_t>(l) * m + k]) * p[static_cast<std::size_t>(k)] * s.y(k)[j];
            U[static_cast<std::size_t>(l) * n + j] = sum;
        }
    for (int l = 0; l < n; ++l)
        for (int j = 0; j < n; ++j)
            s.b(l, m + j) += U[static_cast<std::size_t>(l) * n + j] + U[static_cast<std::size_t>(j) * n + l] -
                             shift[static_cast<std::size_t>(l)] * shift[static_cast<std::size_t>(j)];
    for (int l = 0; l < n; ++l)
        for (int k = 0; k < m; ++k)
            s.b(l, k) += V[static_cast<std::size_t>(l) * m + k];

    for (int k = 0; k < m; ++k)
        for (int i = 0; i < n; ++i)
            s.y(k)[i] -= shift[static_cast<std::size_t>(i)];
    for (int i = 0; i < n; ++i)
    {
        s.xbase[static_cast<std::size_t>(i)] += shift[static_cast<std::size_t>(i)];
        s.xopt[static_cast<std::size_t>(i)] = Real(0);
    }
}

/// Minimises calfun(n, x) from x (overwritten with the result) with
/// NPT = 2n + 1 interpolation points, initial and final trust-region radii
/// rhobeg > rhoend > 0 and at most max(maxfun, 1) evaluations. The first
/// 2n + 1 evaluations are x, x + rhobeg e_i (i = 1 .. n), x - rhobeg e_i.
/// The result is the last evaluated point when its value is below the best on
/// record, else the best point on record. `observe`, when given, sees the
/// state after the initial model and after every update (for tests).
template <typename Real, typename Objective, typename Observer>
Result<Real> newuoa(int n, int npt, Real* x, Real rhobeg, Real rhoend, int maxfun, Objective&& calfun,
                    Observer&& observe)
{
    Result<Real> result;
    if (n < 1 || npt != 2 * n + 1 || !(rhobeg > Real(0)) || !(rhoend > Real(0)))
        return result;
    const int m = npt;
    const int nftest = std::max(maxfun, 1);
    State<Real> s(n, m);
    for (int i = 0; i < n; ++i)
        s.xbase[static_cast<std::size_t>(i)] = x[i];

    int nf = 0;
    std::vector<Real> point(static_cast<std::size_t>(n)), lastPoint(static_cast<std::size_t>(n));
    Real flast = Real(0);
    bool evaluatedAny = false;
    auto evaluate = [&](Real& value) {
        if (nf >= nftest)
            return false;
        ++nf;
        value = calfun(n, point.data());
        lastPoint = point;
        flast = value;
        evaluatedAny = true;
        return true;
    };
    auto finish = [&](Status status) {
        result.status = status;
        result.evaluations = nf;
        if (!evaluatedAny)
            return result;
        if (s.fopt <= flast)
        {
            for (int i = 0; i < n; ++i)
                x[i] = s.xbase[static_cast<std::size_t>(i)] + s.xopt[static_cast<std::size_t>(i)];
            result.f = s.fopt;
        }
        else
        {
            for (int i = 0; i < n; ++i)
                x[i] = lastPoint[static_cast<std::size_t>(i)];
            result.f = flast;
        }
        return result;
    };

    // Initial points: x0, x0 + rho e_i, x0 - rho e_i.
    const Real rho0 = rhobeg;
    for (int k = 0; k < m; ++k)
    {
        Real* yk = s.y(k);
        if (k >= 1 && k <= n)
            yk[k - 1] = rho0;
        else if (k > n)
            yk[k - n - 1] = -rho0;
        for (int i = 0; i < n; ++i)
            point[static_cast<std::size_t>(i)] = s.xbase[static_cast<std::size_t>(i)] + yk[i];
        Real f;
        if (!evaluate(f))
        {
            // Too few evaluations for a model: the best of those made.
            return finish(Status::MaxEvaluations);
        }
        s.fval[static_cast<std::size_t>(k)] = f;
        if (k == 0 || f < s.fopt)
        {
            s.fopt = f;
            s.kopt = k;
            for (int i = 0; i < n; ++i)
                s.xopt[static_cast<std::size_t>(i)] = yk[i];
        }
    }
    // Quadratic model by central differences and the initial H in closed form.
    const Real f0 = s.fval[0];
    const Real halfInverseRho = Real(0.5) / rho0;
    const Real rhoSquared = rho0 * rho0;
    for (int i = 0; i < n; ++i)
    {
        const Real fp = s.fval[static_cast<std::size_t>(1 + i)], fm = s.fval[static_cast<std::size_t>(1 + n + i)];
        s.gq[static_cast<std::size_t>(i)] = (fp - fm) * halfInverseRho;
        s.hq[static_cast<std::size_t>(i) * n + i] = (fp + fm - Real(2) * f0) / rhoSquared;
        s.b(i, 1 + i) = halfInverseRho;
        s.b(i, 1 + n + i) = -halfInverseRho;
        s.z(0, i) = -std::sqrt(Real(2)) / rhoSquared;
        s.z(1 + i, i) = Real(1) / (std::sqrt(Real(2)) * rhoSquared);
        s.z(1 + n + i, i) = Real(1) / (std::sqrt(Real(2)) * rhoSquared);
    }
    observe(s);

    enum class Stage
    {
        TrustRegion,
        Step,
        Evaluate,
        FarPoint,
        ReduceRho
    };
    Real rho = rhobeg, delta = rhobeg;
    Real diffa = 0, diffb = 0, diffc = 0, ratio = 1, dnorm = 0, dsq = 0, dstep = 0, crvmin = 0;
    Real beta = 0, xoptsq = 0;
    int nfsav = nf;
    int knew = -1;          // point that a model step replaces
    bool shortStep = false; // the last trust-region step was too short to try
    std::vector<Real> d(static_cast<std::size_t>(n)), xnew(static_cast<std::size_t>(n)),
        vlag(static_cast<std::size_t>(m + n)), hw(static_cast<std::size_t>(m + n)), wcheck(static_cast<std::size_t>(m)),
        tmp(static_cast<std::size_t>(n));
    xoptsq = State<Real>::dot(s.xopt.data(), s.xopt.data(), n);

    Stage stage = Stage::TrustRegion;
    while (true)
    {
        switch (stage)
        {
        case Stage::TrustRegion: {
            knew = -1;
            shortStep = false;
            trsapp_(s, delta, d.data(), crvmin);
            dsq = State<Real>::dot(d.data(), d.data(), n);
            dnorm = std::min(delta, std::sqrt(dsq));
            if (dnorm < Real(0.5) * rho)
            {
                shortStep = true;
                delta *= Real(0.1);
                ratio = Real(-1);
                if (delta <= Real(1.5) * rho)
                    delta = rho;
                if (nf <= nfsav + 2)
                {
                    stage = Stage::FarPoint;
                    break;
                }
                const Real temp = Real(0.125) * crvmin * rho * rho;
                if (temp <= std::max(diffa, std::max(diffb, diffc)))
                {
                    stage = Stage::FarPoint;
                    break;
                }
                stage = Stage::ReduceRho;
                break;
            }
            stage = Stage::Step;
            break;
        }
        case Stage::Step: {
            if (dsq <= Real(1e-3) * xoptsq)
            {
                shiftBase(s);
                xoptsq = Real(0);
            }
            if (knew >= 0)
            {
                biglag_(s, knew, dstep, d.data());
                dnorm = dstep;
            }
            s.vlagBeta(d.data(), vlag.data(), beta, hw.data(), wcheck.data());
            if (knew >= 0)
            {
                const Real alpha = s.omegaDiagonal(knew);
                const Real tau = vlag[static_cast<std::size_t>(knew)];
                if (tau == Real(0) || std::fabs(Real(1) + alpha * beta / (tau * tau)) <= Real(0.8))
                {
                    bigden_(s, knew, d.data());
                    s.vlagBeta(d.data(), vlag.data(), beta, hw.data(), wcheck.data());
                }
            }
            stage = Stage::Evaluate;
            break;
        }
        case Stage::Evaluate: {
            for (int i = 0; i < n; ++i)
            {
                xnew[static_cast<std::size_t>(i)] = s.xopt[static_cast<std::size_t>(i)] + d[static_cast<std::size_t>(i)];
                point[static_cast<std::size_t>(i)] = s.xbase[static_cast<std::size_t>(i)] + xnew[static_cast<std::size_t>(i)];
            }
            Real f;
            if (!evaluate(f))
                return finish(Status::MaxEvaluations);
            if (shortStep)
                return finish(Status::Converged);

            // Predicted change of the model and its error.
            s.hessianTimes(s.xopt.data(), tmp.data());
            Real vquad = Real(0);
            for (int i = 0; i < n; ++i)
                vquad += (s.gq[static_cast<std::size_t>(i)] + tmp[static_cast<std::size_t>(i)]) * d[static_cast<std::size_t>(i)];
            s.hessianTimes(d.data(), tmp.data());
            vquad += Real(0.5) * State<Real>::dot(d.data(), tmp.data(), n);
            const Real diff = f - s.fopt - vquad;
            diffc = diffb;
            diffb = diffa;
            diffa = std::fabs(diff);
            if (dnorm > rho)
                nfsav = nf;

            const Real fsave = s.fopt;
            const int koptOld = s.kopt;
            if (f < s.fopt)
            {
                s.fopt = f;
                s.xopt = xnew;
                xoptsq = State<Real>::dot(s.xopt.data(), s.xopt.data(), n);
            }
            const bool modelStep = knew >= 0;
            if (!modelStep)
            {
                if (vquad >= Real(0))
                    return finish(Status::TrustRegionFailed);
                ratio = (f - fsave) / vquad;
                if (ratio <= Real(0.1))
                    delta = Real(0.5) * dnorm;
                else if (ratio <= Real(0.7))
                    delta = std::max(Real(0.5) * delta, dnorm);
                else
                    delta = std::max(Real(0.5) * delta, dnorm + dnorm);
                if (delta <= Real(1.5) * rho)
                    delta = rho;

                // The point to drop: largest |sigma|, weighted by its distance from xopt.
                const Real rhosq = std::pow(std::max(Real(0.1) * delta, rho), 2);
                int ktemp = -1;
                Real detrat = Real(0);
                if (f >= fsave)
                {
                    ktemp = koptOld;
                    detrat = Real(1);
                }
                for (int k = 0; k < m; ++k)
                {
                    const Real hdiag = s.omegaDiagonal(k);
                    Real temp = std::fabs(beta * hdiag + vlag[static_cast<std::size_t>(k)] * vlag[static_cast<std::size_t>(k)]);
                    Real distsq = Real(0);
                    for (int i = 0; i < n; ++i)
                        distsq += std::pow(s.y(k)[i] - s.xopt[static_cast<std::size_t>(i)], 2);
                    if (distsq > rhosq)
                        temp *= std::pow(distsq / rhosq, 3);
                    if (temp > detrat && k != ktemp)
                    {
                        detrat = temp;
                        knew = k;
                    }
                }
                if (knew < 0 && f < fsave)
                {
                    // A better point always enters the set (xopt is already
                    // moved to it): it replaces the point farthest from it.
                    Real farthest = Real(-1);
                    for (int k = 0; k < m; ++k)
                    {
                        Real distsq = Real(0);
                        for (int i = 0; i < n; ++i)
                            distsq += std::pow(s.y(k)[i] - s.xopt[static_cast<std::size_t>(i)], 2);
                        if (distsq > farthest)
                        {
                            farthest = distsq;
                            knew = k;
                        }
                    }
                }
                if (knew < 0)
                {
                    stage = Stage::FarPoint;
                    break;
                }
            }

            // Update H and the model, then put the new point in place of point knew.
            update_(s, knew, beta, vlag.data());
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    s.hq[static_cast<std::size_t>(i) * n + j] +=
                        s.pq[static_cast<std::size_t>(knew)] * s.y(knew)[i] * s.y(knew)[j];
            s.pq[static_cast<std::size_t>(knew)] = Real(0);
            std::vector<Real> omegaNew(static_cast<std::size_t>(m));
            s.omegaColumn(knew, omegaNew.data());
            for (int k = 0; k < m; ++k)
                s.pq[static_cast<std::size_t>(k)] += diff * omegaNew[static_cast<std::size_t>(k)];
            for (int i = 0; i < n; ++i)
                s.gq[static_cast<std::size_t>(i)] += diff * s.b(i, knew);
            for (int i = 0; i < n; ++i)
                s.y(knew)[i] = xnew[static_cast<std::size_t>(i)];
            s.fval[static_cast<std::size_t>(knew)] = f;
            if (f < fsave)
                s.kopt = knew;
            observe(s);

            if (f <= fsave + Real(0.1) * vquad || modelStep)
            {
                stage = Stage::TrustRegion;
                break;
            }
            stage = Stage::FarPoint;
            break;
        }
        case Stage::FarPoint: {
            Real distsq = Real(4) * delta * delta;
            int far = -1;
            for (int k = 0; k < m; ++k)
            {
                Real sum = Real(0);
                for (int i = 0; i < n; ++i)
                    sum += std::pow(s.y(k)[i] - s.xopt[static_cast<std::size_t>(i)], 2);
                if (sum > distsq)
                {
                    far = k;
                    distsq = sum;
                }
            }
            if (far >= 0)
            {
                // A model step replaces the point farthest from xopt.
                knew = far;
                shortStep = false;
                dstep = std::max(std::min(Real(0.1) * std::sqrt(distsq), Real(0.5) * delta), rho);
                dsq = dstep * dstep;
                stage = Stage::Step;
                break;
            }
            if (ratio > Real(0) || std::max(delta, dnorm) > rho)
            {
                stage = Stage::TrustRegion;
                break;
            }
            stage = Stage::ReduceRho;
            break;
        }
        case Stage::ReduceRho: {
            if (rho > rhoend)
            {
                delta = Real(0.5) * rho;
                const Real r = rho / rhoend;
                if (r <= Real(16))
                    rho = rhoend;
                else if (r <= Real(250))
                    rho = std::sqrt(r) * rhoend;
                else
                    rho *= Real(0.1);
                delta = std::max(delta, rho);
                nfsav = nf;
                stage = Stage::TrustRegion;
                break;
            }
            if (shortStep)
            {
                // The last step was too short to have been tried: try it now.
                knew = -1;
                stage = Stage::Evaluate;
                break;
            }
            return finish(Status::Converged);
        }
        }
    }
}

template <typename Real, typename Objective>
Result<Real> newuoa(int n, int npt, Real* x, Real rhobeg, Real rhoend, int maxfun, Objective&& calfun)
{
    return newuoa(n, npt, x, rhobeg, rhoend, maxfun, calfun, [](const State<Real>&) {});
}
} // namespace newuoa
