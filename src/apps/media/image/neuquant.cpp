/*
 * Reduces a picture to 256 colours by training a small network on scattered pixels, then gives
 * each pixel the nearest trained colour. The calls on Network must run in the order learn, finish,
 * then palette and search: learn works on colours with four fractional bits, and finish drops
 * those bits and sorts the neurons by green, which search depends on. Before sorting, finish
 * stores each neuron's place in its fourth element, so the palette and the indices agree although
 * the neurons have moved. The arithmetic is all in integers.
 */
#include "apps/media/image/neuquant.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>

namespace zelvo::apps::media {

namespace {

constexpr int net_size = 256;
constexpr int max_net_pos = net_size - 1;
constexpr int cycles = 100;  // learning cycles over the sample
// Four primes near 500: stepping through the picture by one of them visits it in a scattered
// order; the first that does not divide the picture's length is used.
constexpr int primes[4] = {499, 491, 487, 503};
// 1,509 bytes are 503 pixels. Below that learn takes every pixel in order; from there on, no step
// is longer than the picture.
constexpr int min_picture_bytes = 3 * 503;

constexpr int net_bias_shift = 4;   // colour values carry four fractional bits
constexpr int int_bias_shift = 16;  // frequency and bias
constexpr int int_bias = 1 << int_bias_shift;
constexpr int gamma_shift = 10;
constexpr int beta_shift = 10;
// 65536 >> 10 gives 64, the amount a win adds to a neuron's frequency.
constexpr int beta = int_bias >> beta_shift;  // 1/1024
// The two shifts cancel out, so this is 65536, the bias a win takes away.
constexpr int beta_gamma = int_bias << (gamma_shift - beta_shift);
constexpr int initial_radius_units = net_size >> 3;  // 32 neurons
constexpr int radius_bias_shift = 6;
constexpr int radius_bias = 1 << radius_bias_shift;
constexpr int initial_radius = initial_radius_units * radius_bias;
constexpr int radius_decrement = 30;  // the radius shrinks by 1/30 each cycle
constexpr int alpha_bias_shift = 10;
constexpr int initial_alpha = 1 << alpha_bias_shift;
constexpr int rad_bias_shift = 8;
constexpr int rad_bias = 1 << rad_bias_shift;
// 1 << 18, or 262144: the scale of alpha (10 bits) times the neighbour weight (8 bits), divided
// out again in pull.
constexpr int alpha_rad_bias = 1 << (alpha_bias_shift + rad_bias_shift);

// One neuron: b, g, r (biased) and, after training, its original position.
using Neuron = std::array<int, 4>;

class Network {
public:
    explicit Network(int sample_factor) : sample_factor_(sample_factor) {
        for (int i = 0; i < net_size; ++i) {
            // Spreads the neurons along the grey line: neuron 100 starts at 1600, which is grey
            // 100 with four fractional bits.
            const int v = (i << (net_bias_shift + 8)) / net_size;
            network_[i] = {v, v, v, 0};
            // Each neuron starts with an equal share, 256, of int_bias.
            frequency_[i] = int_bias / net_size;
            bias_[i] = 0;
        }
    }

    void learn(const std::vector<std::uint8_t>& bgr) {
        // Positions are ints, so the length is capped at a multiple of 3 below the int limit.
        const int length = static_cast<int>(std::min<std::size_t>(bgr.size(), 0x7FFF'FFF0u / 3 * 3));
        if (length < 3) return;
        int factor = sample_factor_;
        if (length < min_picture_bytes) factor = 1;
        // The larger the factor, the slower the learning rate falls: by 1/30 per cycle at factor
        // 1, by 1/39 at factor 30.
        const int alpha_decrement = 30 + (factor - 1) / 3;
        const int sample_pixels = length / (3 * factor);
        // 10,000 pixels at factor 10 give 1,000 samples and a new cycle every 10. The lower bound
        // of 1 keeps the modulo below from dividing by zero when there are fewer than 100 samples.
        int delta = std::max(sample_pixels / cycles, 1);
        int alpha = initial_alpha;
        int radius = initial_radius;
        int rad = radius >> radius_bias_shift;
        // A radius of 1 reaches no neighbour, since alter_neighbours excludes its ends; 0 skips
        // that call.
        if (rad <= 1) rad = 0;
        set_radius_power(rad, alpha);

        int step = 3;
        if (length >= min_picture_bytes) {
            // The fallback when the first three primes all divide the length. Steps are whole
            // pixels, hence the factor 3.
            step = 3 * primes[3];
            for (int p = 0; p < 3; ++p)
                if (length % primes[p] != 0) {
                    step = 3 * primes[p];
                    break;
                }
        }
        int position = 0;
        for (int i = 0; i < sample_pixels;) {
            const int b = bgr[position] << net_bias_shift;
            const int g = bgr[position + 1] << net_bias_shift;
            const int r = bgr[position + 2] << net_bias_shift;
            const int winner = contest(b, g, r);
            alter_single(alpha, winner, b, g, r);
            if (rad != 0) alter_neighbours(rad, winner, b, g, r);
            position += step;
            // One subtraction is enough because the step is never longer than the picture.
            if (position >= length) position -= length;
            ++i;
            if (i % delta == 0) {
                // After the first cycle alpha goes from 1024 to 990 and radius from 2048 to 1980,
                // so rad falls from 32 to 30. The weights depend on both and are computed again.
                alpha -= alpha / alpha_decrement;
                radius -= radius / radius_decrement;
                rad = radius >> radius_bias_shift;
                if (rad <= 1) rad = 0;
                set_radius_power(rad, alpha);
            }
        }
    }

    // Drops the fractional bits, remembers each neuron's place and builds the green index.
    void finish() {
        for (int i = 0; i < net_size; ++i) {
            for (int c = 0; c < 3; ++c) network_[i][c] = std::clamp(network_[i][c] >> net_bias_shift, 0, 255);
            // Has to happen before build_index moves the neurons, as this number is the palette
            // position.
            network_[i][3] = i;
        }
        build_index();
    }

    [[nodiscard]] std::array<PaletteColour, 256> palette() const {
        std::array<PaletteColour, 256> colours{};
        for (const Neuron& n : network_)
            colours[static_cast<std::size_t>(n[3])] = PaletteColour{
                static_cast<std::uint8_t>(n[2]), static_cast<std::uint8_t>(n[1]), static_cast<std::uint8_t>(n[0])};
        return colours;
    }

    // The palette position nearest to the colour, searching outwards from its green value.
    [[nodiscard]] int search(int b, int g, int r) const {
        // More than the largest possible distance, 3 × 255 = 765, so the first neuron examined
        // always becomes the best. From the start position i walks up and j walks down in green.
        int best_distance = 1000;
        int best = 0;
        int i = green_index_[static_cast<std::size_t>(g)];
        int j = i - 1;
        while (i < net_size || j >= 0) {
            if (i < net_size) {
                const Neuron& n = network_[i];
                int distance = n[1] - g;
                // Neurons are sorted by green, so once the green gap alone reaches the best
                // distance, nothing further on this side can be nearer and the side is closed.
                // With a best of 40 and g = 100, a green of 140 ends the upward walk.
                if (distance >= best_distance) {
                    i = net_size;
                } else {
                    ++i;
                    // The gap can be negative when g lies above the largest green, as the index
                    // then points at the last neuron; hence the absolute value.
                    consider(n, std::abs(distance), b, r, best_distance, best);
                }
            }
            if (j >= 0) {
                const Neuron& n = network_[j];
                int distance = g - n[1];
                if (distance >= best_distance) {
                    j = -1;
                } else {
                    --j;
                    consider(n, std::abs(distance), b, r, best_distance, best);
                }
            }
        }
        return best;
    }

private:
    // Adds blue, then red, to the green distance and gives up as soon as the sum reaches the best.
    // On a tie the neuron found earlier stays.
    static void consider(const Neuron& n, int distance, int b, int r, int& best_distance, int& best) {
        distance += std::abs(n[0] - b);
        if (distance >= best_distance) return;
        distance += std::abs(n[2] - r);
        if (distance >= best_distance) return;
        best_distance = distance;
        best = n[3];
    }

    void set_radius_power(int rad, int alpha) {
        // The pull fades with the square of the distance i from the winner. With rad 30, alpha 990
        // and i 15 the weight is 675 × 256 / 900 = 192, so the entry is 190080, about 0.73 of
        // alpha_rad_bias.
        for (int i = 0; i < rad; ++i) radius_power_[i] = alpha * (((rad * rad - i * i) * rad_bias) / (rad * rad));
    }

    // The neuron with the smallest biased distance wins; every frequency decays and the
    // nearest neuron's grows, so rarely winning neurons get a chance.
    int contest(int b, int g, int r) {
        // Both minima start at the largest int, so neuron 0 replaces both -1 values and the
        // indices used below are valid.
        int best_distance = std::numeric_limits<int>::max();
        int best_bias_distance = best_distance;
        int best = -1;
        int best_bias = -1;
        for (int i = 0; i < net_size; ++i) {
            const Neuron& n = network_[i];
            const int distance = std::abs(n[0] - b) + std::abs(n[1] - g) + std::abs(n[2] - r);
            if (distance < best_distance) {
                best_distance = distance;
                best = i;
            }
            // The shift of 12 brings bias to the scale of the colours. One win lowers bias by
            // 65536, which makes the neuron look 16 units, or one colour level, further away.
            const int bias_distance = distance - (bias_[i] >> (int_bias_shift - net_bias_shift));
            if (bias_distance < best_bias_distance) {
                best_bias_distance = bias_distance;
                best_bias = i;
            }
            // A frequency below 1024 gives 0 here, so such a neuron neither decays nor gains bias
            // in this round.
            const int beta_frequency = frequency_[i] >> beta_shift;
            frequency_[i] -= beta_frequency;
            bias_[i] += beta_frequency << gamma_shift;
        }
        frequency_[best] += beta;
        bias_[best] -= beta_gamma;
        // The nearest neuron is charged for the win, but the one returned for training is the
        // nearest after bias; they may differ.
        return best_bias;
    }

    // At alpha 1024 the winner jumps right onto the colour; at 512 it moves half the way.
    void alter_single(int alpha, int i, int b, int g, int r) {
        Neuron& n = network_[i];
        n[0] -= (alpha * (n[0] - b)) / initial_alpha;
        n[1] -= (alpha * (n[1] - g)) / initial_alpha;
        n[2] -= (alpha * (n[2] - r)) / initial_alpha;
    }

    void alter_neighbours(int rad, int i, int b, int g, int r) {
        // Both ends are exclusive and kept within the network. For i = 5 and rad = 3 the neurons
        // are visited as 6, 4, 7, 3.
        const int low = std::max(i - rad, -1);
        const int high = std::min(i + rad, net_size);
        int j = i + 1;
        int k = i - 1;
        // Entry 0 belongs to the winner, which alter_single has already moved.
        int m = 1;
        while (j < high || k > low) {
            const int a = radius_power_[m++];
            if (j < high) pull(network_[j++], a, b, g, r);
            if (k > low) pull(network_[k--], a, b, g, r);
        }
    }

    static void pull(Neuron& n, int a, int b, int g, int r) {
        n[0] -= (a * (n[0] - b)) / alpha_rad_bias;
        n[1] -= (a * (n[1] - g)) / alpha_rad_bias;
        n[2] -= (a * (n[2] - r)) / alpha_rad_bias;
    }

    // Sorts the neurons by green and records, for each green value, where to start searching.
    void build_index() {
        int previous = 0;
        int start = 0;
        for (int i = 0; i < net_size; ++i) {
            int smallest = i;
            for (int j = i + 1; j < net_size; ++j)
                if (network_[j][1] < network_[smallest][1]) smallest = j;
            std::swap(network_[i], network_[smallest]);
            const int green = network_[i][1];
            if (green != previous) {
                // A green that occurs starts in the middle of its run, and one that does not
                // starts at the next larger green. With green 10 at positions 0 to 3 and 14 from
                // position 4, entry 10 is 2 and entries 11 to 13 are 4.
                green_index_[static_cast<std::size_t>(previous)] = (start + i) >> 1;
                for (int j = previous + 1; j < green; ++j) green_index_[static_cast<std::size_t>(j)] = i;
                previous = green;
                start = i;
            }
        }
        // The loop closes a run only when the next green appears, so the last run is closed here
        // and all greens above it point at the last neuron.
        green_index_[static_cast<std::size_t>(previous)] = (start + max_net_pos) >> 1;
        for (int j = previous + 1; j < 256; ++j) green_index_[static_cast<std::size_t>(j)] = max_net_pos;
    }

    int sample_factor_;
    std::array<Neuron, net_size> network_{};
    std::array<int, net_size> frequency_{};
    std::array<int, net_size> bias_{};
    // Large enough for the starting radius of 32, which only shrinks.
    std::array<int, initial_radius_units> radius_power_{};
    std::array<int, 256> green_index_{};
};

}  // namespace

QuantisedImage neuquant(const RgbaImage& image, int sample_factor) {
    // Takes the smaller of the stated size and the pixels present, so a short buffer gives fewer
    // indices rather than a read past its end. With no pixels, learn returns at once and the
    // palette is the untrained grey ramp, entry i being grey i.
    const std::size_t count = std::min(std::size_t{image.width} * image.height, image.pixels.size() / 4);
    std::vector<std::uint8_t> bgr(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        bgr[i * 3] = image.pixels[i * 4 + 2];
        bgr[i * 3 + 1] = image.pixels[i * 4 + 1];
        bgr[i * 3 + 2] = image.pixels[i * 4];
    }
    Network network(std::clamp(sample_factor, 1, 30));
    network.learn(bgr);
    network.finish();
    QuantisedImage out{network.palette(), std::vector<std::uint8_t>(count)};
    for (std::size_t i = 0; i < count; ++i)
        out.indices[i] = static_cast<std::uint8_t>(network.search(bgr[i * 3], bgr[i * 3 + 1], bgr[i * 3 + 2]));
    return out;
}

}  // namespace zelvo::apps::media
