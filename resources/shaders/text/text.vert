#version 430 core
// One vertex per character: its code and its place in the text.
in uint Character;

flat out uint vCharacter;
flat out int vIndex;

void main()
{
    vCharacter = Character;
    vIndex = gl_VertexID;
    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
}
