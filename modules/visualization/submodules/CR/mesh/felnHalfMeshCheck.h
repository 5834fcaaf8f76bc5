#pragma once

#include <cstddef>
#include <string>
#include <vector>

class felnHalfMesh;

/// What a full consistency check of a felnHalfMesh found.
struct felnHalfMeshReport
{
    /// Every link rule holds; `problems` lists the broken ones otherwise.
    bool valid = true;
    std::vector<std::string> problems;

    long vertices = 0;
    long edges = 0;
    /// Triangle faces in the faces map (active or not); the outer loop is not counted.
    long faces = 0;
    long activeFaces = 0;
    long halfEdges = 0;
    /// Half-edges on the outer loop and the number of separate cycles they form.
    long boundaryHalfEdges = 0;
    long boundaryLoops = 0;
    /// vertices - edges + faces.
    long eulerCharacteristic = 0;
};

/// Checks the rules every mesh must keep: each edge has two twin half-edges
/// (twin is an involution, and the twin of h leaves the vertex where h.next
/// starts); next and prev are inverse and stay in one loop; each face loop is
/// a triangle of three distinct vertices that all name the face; the
/// half-edges no face owns are on the outer loop and form closed cycles; each
/// vertex's `half` leaves it, and rotating about the vertex meets every
/// half-edge leaving it (one fan, a manifold vertex). At most `maxProblems`
/// problems are listed.
felnHalfMeshReport checkHalfMesh(const felnHalfMesh& mesh, std::size_t maxProblems = 20);
