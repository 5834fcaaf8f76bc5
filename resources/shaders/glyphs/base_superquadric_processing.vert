#version 400

// The one vertex of the single patch; the grid comes from the tessellator.
void main()
{
}
