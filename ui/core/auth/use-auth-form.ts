import { zodResolver } from "@hookform/resolvers/zod";
import {
  useForm,
  type ControllerFieldState,
  type DefaultValues,
  type FieldValues,
  type Resolver,
} from "react-hook-form";
import type * as z from "zod/mini";

/**
 * A form checked by `schema` on every change and blur. Messages appear under a field once it has
 * been left or a submit was tried (see `fieldProps`); a submit with errors sends nothing.
 */
export function useAuthForm<T extends FieldValues>(
  schema: z.ZodMiniType<T, T>,
  defaultValues: DefaultValues<T>,
) {
  return useForm<T>({
    resolver: zodResolver(schema) as unknown as Resolver<T>,
    mode: "all",
    defaultValues,
  });
}

/**
 * What a text field of the form takes from a `Controller`'s render: value, handlers, and the
 * message, once the field was left or a submit was tried.
 */
export function fieldProps({
  field,
  fieldState,
  formState,
}: {
  field: { value: unknown; onChange: (value: string) => void; onBlur: () => void };
  fieldState: ControllerFieldState;
  formState: { isSubmitted: boolean };
}) {
  return {
    value: field.value as string,
    onChange: field.onChange,
    onBlur: field.onBlur,
    error: fieldState.isTouched || formState.isSubmitted ? fieldState.error?.message : undefined,
  };
}
